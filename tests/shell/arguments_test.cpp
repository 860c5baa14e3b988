/*
 * Pins down how command arguments are read from a page's call and how results are written back as
 * JSON text. The first tests read typed values through a small helper and compare both the values
 * and the exact error sentences. The next ones cover the two formatters, for the value that was
 * found and for decimal numbers. The last ones write each kind of answer and check that text which
 * cannot be encoded becomes a single error reply.
 */
#include "shell/arguments.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "common/headless_app.hpp"
#include "shell/answer.hpp"

namespace mivra::shell {
namespace {

using nlohmann::json;
using testing::HeadlessApp;
using testing::Replies;

// Reads one argument of the given kind from a call made with these arguments.
template <class T>
std::expected<T, std::string> read(HeadlessApp& app, host::CallPayload args,
                                   std::string_view key = "k", std::string_view command = "cmd") {
  // Every read builds a new call on the same application, so no argument carries over from one
  // check to the next.
  Replies replies;
  auto call = app.call(std::string(command), std::move(args), replies);
  return read_command_argument<T>(call, command, key);
}

// Wraps a reason in the full error sentence. The command is fixed as `cmd`, which matches the
// default in read(); checks that use another command spell out their whole message.
std::string reason(std::string_view text, std::string_view key = "k") {
  return "invalid args `" + std::string(key) + "` for command `cmd`: " + std::string(text);
}

TEST(ReadArgument, AcceptedValuesOfEachKind) {
  HeadlessApp app;
  EXPECT_EQ(read<std::string>(app, json{{"k", "https://a.example/?a=1&b=%20"}}),
            "https://a.example/?a=1&b=%20");
  // An empty string is a value in its own right and does not count as a missing key.
  EXPECT_EQ(read<std::string>(app, json{{"k", ""}}), "");
  // Whole numbers are accepted where a double is wanted, negative ones included.
  EXPECT_EQ(read<double>(app, json{{"k", 800}}), 800.0);
  EXPECT_EQ(read<double>(app, json{{"k", -5}}), -5.0);
  EXPECT_EQ(read<double>(app, json::parse(R"({"k": 12.5})")), 12.5);
  // The largest unsigned 64-bit value needs more digits than a double holds. It is rounded to
  // 2^64, as the literal it is compared with is.
  EXPECT_EQ(read<double>(app, json::parse(R"({"k": 18446744073709551615})")),
            18446744073709551615.0);
  EXPECT_EQ(read<std::uint8_t>(app, json{{"k", 0}}), 0);
  // 255 is the upper end of the byte range; 256 is among the refused values in the next test.
  EXPECT_EQ(read<std::uint8_t>(app, json{{"k", 255}}), 255);
  EXPECT_EQ(read<bool>(app, json{{"k", false}}), false);
  // Members the command does not read are ignored.
  EXPECT_EQ(read<bool>(app, json{{"k", true}, {"other", nullptr}}), true);
}

TEST(ReadArgument, WrongTypesAndValuesNameWhatWasSentAndWhatWasWanted) {
  HeadlessApp app;
  struct Case {
    // Kept as JSON text so that the parser decides between integer and floating point: 12.0 and
    // 1e2 are floating point and are refused for a byte although they are whole.
    const char* args;
    char kind;  // t text, n number, b byte, f bool
    // An integer outside the byte range is an invalid value, since its type is right; anything of
    // another type is an invalid type. So 300 and 12.5 get different wording.
    const char* why;
  } cases[] = {
      {R"({"k": null})", 'n', "invalid type: unit value, expected f64"},
      {R"({"k": "800"})", 'n', "invalid type: string \"800\", expected f64"},
      {R"({"k": true})", 'n', "invalid type: boolean `true`, expected f64"},
      {R"({"k": [1, 2]})", 'n', "invalid type: sequence, expected f64"},
      {R"({"k": {"a": 1}})", 'n', "invalid type: map, expected f64"},
      {R"({"k": 5})", 't', "invalid type: integer `5`, expected a string"},
      {R"({"k": -7})", 't', "invalid type: integer `-7`, expected a string"},
      {R"({"k": false})", 't', "invalid type: boolean `false`, expected a string"},
      {R"({"k": 300})", 'b', "invalid value: integer `300`, expected u8"},
      {R"({"k": -1})", 'b', "invalid value: integer `-1`, expected u8"},
      {R"({"k": 256})", 'b', "invalid value: integer `256`, expected u8"},
      {R"({"k": 12.5})", 'b', "invalid type: floating point `12.5`, expected u8"},
      {R"({"k": 12.0})", 'b', "invalid type: floating point `12.0`, expected u8"},
      {R"({"k": 1e2})", 'b', "invalid type: floating point `100.0`, expected u8"},
      {R"({"k": 1e23})", 'b',
       "invalid type: floating point `100000000000000000000000.0`, expected u8"},
      {R"({"k": "1"})", 'b', "invalid type: string \"1\", expected u8"},
      {R"({"k": 1})", 'f', "invalid type: integer `1`, expected a boolean"},
      {R"({"k": "true"})", 'f', "invalid type: string \"true\", expected a boolean"},
      {R"({"k": null})", 'f', "invalid type: unit value, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    json args = json::parse(c.args);
    std::string error;
    // Selects the type to read at run time, which the template needs at compile time. Each row
    // must be one that fails, because error() may be called only on a failed result.
    switch (c.kind) {
      case 't':
        error = read<std::string>(app, args).error();
        break;
      case 'n':
        error = read<double>(app, args).error();
        break;
      case 'b':
        error = read<std::uint8_t>(app, args).error();
        break;
      case 'f':
        error = read<bool>(app, args).error();
        break;
    }
    EXPECT_EQ(error, reason(c.why));
  }
}

TEST(ReadArgument, MissingKeysArgumentsThatAreNoObjectAndRawBytes) {
  HeadlessApp app;
  const std::string missing =
      "invalid args `url` for command `open_browser`: command "
      "open_browser missing required key url";
  // Keys match exactly, so neither "URL" nor "url " with a trailing space counts. Arguments that
  // are not an object have no keys and get the same message, even an array whose element holds the
  // key.
  for (const char* args :
       {R"({})", R"({"URL": "x", "url ": "x"})", R"([{"url": "x"}])", "null", "3", R"("url")"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(read<std::string>(app, json::parse(args), "url", "open_browser").error(), missing);
  }
  // The two bytes spell an empty JSON object, but a bytes payload is not parsed, so the message
  // differs from that for a missing key.
  EXPECT_EQ(read<std::string>(app, host::RawBytes{'{', '}'}, "url", "open_browser").error(),
            "invalid args `url` for command `open_browser`: command open_browser expected a value "
            "for key url but the IPC call used a bytes payload");
}

TEST(ReadArgument, HostFilledArgumentsIgnoreThePagesArguments) {
  HeadlessApp app;
  // The handle comes from the call itself, so the raw bytes that would fail a page-supplied
  // argument do no harm here.
  auto handle = read<host::ApplicationHandle>(app, host::RawBytes{1, 2});
  ASSERT_TRUE(handle);
  // Comparing the shared state shows that it is the same application and not merely an equal one.
  EXPECT_EQ(handle->state(), app.handle().state());

  Replies replies;
  auto call = app.call("set_titlebar_color", json(nullptr), replies, "overlay");
  // The window is the one that made the call, here the overlay, although the page sent null as its
  // arguments.
  auto window = read_command_argument<host::Window>(call, "set_titlebar_color", "window");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->label(), "overlay");

  // A window whose web views bear other labels is no web-view window.
  call.webview.webview_label = "embedded";
  EXPECT_EQ(read_command_argument<host::Window>(call, "set_titlebar_color", "window").error(),
            "current webview is not a WebviewWindow");
  // Puts the matching label back, so that the flag changed next is the only cause of the second
  // refusal.
  call.webview.webview_label = "overlay";
  app.window("overlay").webviews_share_label = false;
  EXPECT_EQ(read_command_argument<host::Window>(call, "set_titlebar_color", "window").error(),
            "current webview is not a WebviewWindow");
}

TEST(FoundPhrase, StringsAreQuotedWithEscapes) {
  EXPECT_EQ(found_phrase(json("a\"b\\c\n\t\r")), R"(string "a\"b\\c\n\t\r")");
  EXPECT_EQ(found_phrase(json(std::string("\x01\x1b\x7f", 3))), R"(string "\u{1}\u{1b}\u{7f}")");
  // The length is given because the text would otherwise end at its zero byte, which has the short
  // form \0.
  EXPECT_EQ(found_phrase(json(std::string("x\0y", 3))), R"(string "x\0y")");
  // Printable text beyond ASCII and single quotes stay as they are.
  EXPECT_EQ(found_phrase(json("é ✓ 'q'")), "string \"é ✓ 'q'\"");
  // This control character takes two bytes in UTF-8, so escaping has to work on code points and
  // not on single bytes.
  EXPECT_EQ(found_phrase(json("\u0085")), R"(string "\u{85}")");
}

TEST(ShortestDecimal, ShortestRoundTripWithoutExponentWholeValuesKeepADecimal) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {200.0, "200.0"},
      {100.0, "100.0"},
      {101 / 1.25, "80.8"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000.0"},
      // Not a whole number of the binary form's exact digits: the shortest ones, then zeros.
      {1e23, "100000000000000000000000.0"},
      {123456789012345678901234.0, "123456789012345690000000.0"},
      {1.25e-10, "0.000000000125"},
      {1.0 / 3, "0.3333333333333333"},
      {-2147483648.0, "-2147483648.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_decimal(c.value), c.text) << c.text;
  // The smallest subnormal still reads back to itself.
  double tiny = std::numeric_limits<double>::denorm_min();
  // The text has more than 300 zeros after the point, since no exponent is used.
  std::string text = shortest_decimal(tiny);
  double back = 0;
  // A failed parse leaves back at 0, which differs from tiny, so it cannot pass unnoticed.
  std::from_chars(text.data(), text.data() + text.size(), back);
  EXPECT_EQ(back, tiny) << text;
}

TEST(WriteAnswer, EachValueKind) {
  EXPECT_EQ(write_answer(), "null");
  EXPECT_EQ(write_answer(true), "true");
  EXPECT_EQ(write_answer(false), "false");
  EXPECT_EQ(write_answer(std::string("1.0.0")), "\"1.0.0\"");
  EXPECT_EQ(write_answer(std::string("a\"b\\c\n\x01é")), R"("a\"b\\c\n\u0001é")");
  // A position is written as an array of two numbers, and whole values keep their decimal.
  EXPECT_EQ(write_answer(commands::OverlayPosition{200.0, 100.0}), "[200.0,100.0]");
  EXPECT_EQ(write_answer(commands::OverlayPosition{101 / 1.25, -30}), "[80.8,-30.0]");
  // JSON has no form for infinity or NaN, so each becomes null and the array keeps its two places.
  EXPECT_EQ(write_answer(
                commands::OverlayPosition{std::numeric_limits<double>::infinity(), std::nan("")}),
            "[null,null]");
  // The ordered type keeps the members as inserted. A plain json object would sort them by name
  // and put "body" before "version".
  nlohmann::ordered_json record = {{"available", false},
                                   {"version", nullptr},
                                   {"current_version", nullptr},
                                   {"body", nullptr},
                                   {"date", nullptr}};
  EXPECT_EQ(write_answer(record),
            R"({"available":false,"version":null,"current_version":null,"body":null,"date":null})");
}

TEST(WriteAnswer, TextThatIsNotUtf8IsAJsonError) {
  // The byte 0xff occurs nowhere in valid UTF-8, so the string cannot be written as JSON.
  auto written = write_answer(std::string("bad \xff byte"));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("JSON error: ")) << written.error();

  // The update-check record carries the writer's message alone.
  auto record = write_answer(nlohmann::ordered_json{{"body", "\xff"}});
  ASSERT_FALSE(record);
  EXPECT_FALSE(record.error().starts_with("JSON error")) << record.error();
  EXPECT_FALSE(record.error().empty());

  // Either way the page gets one error answer.
  Replies replies;
  // The command itself succeeded, and the failure arises only when its result is written. The page
  // must still get an error, and just one reply.
  answer_command(replies.channel(), std::expected<std::string, std::string>("\xfe"));
  ASSERT_EQ(replies.all().size(), 1u);
  EXPECT_FALSE(replies.all()[0].ok);
  EXPECT_TRUE(replies.all()[0].error_text().starts_with("JSON error: "));
}

}  // namespace
}  // namespace mivra::shell
