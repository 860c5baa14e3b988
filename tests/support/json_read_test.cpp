#include "support/json_read.hpp"

#include <gtest/gtest.h>

#include "common/deep_json.hpp"

namespace mivra::support {
namespace {

using nlohmann::json;
using testing::nested_json;
using testing::Nesting;

const std::string kTooDeep = "JSON nested deeper than 512 levels";

TEST(ReadJson, ReadsTheSameValuesAsTheLibrarysOwnParser) {
  for (
      const char* text :
      {R"({"cmd":"emit","payload":{"event":"e","payload":[1,-2,3.5,"x",true,null,{}]}})",
       R"({"a":1,"a":2})",  // the last of two equal names holds
       R"(["caf\u00e9 \ud83c\udfae", "", [], [[], {}], 18446744073709551615, -9223372036854775808, 1e308])",
       R"("just a string")", "42", " null ", "[[[[[[[[[[1]]]]]]]]]]"}) {
    auto read = read_json(text);
    ASSERT_TRUE(read) << text << ": " << read.error().text;
    EXPECT_EQ(*read, json::parse(text)) << text;
  }
  // The ordered reader keeps the members in the order the text gives them.
  const std::string ordered =
      R"({"version":"1.0.1","notes":null,"platforms":{"z":1,"b":[2,{"y":3,"c":4}]}})";
  auto read = read_ordered_json(ordered);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->dump(), ordered);
}

// Whatever it takes as a plain string, the library's parser reads as the same string.
TEST(ReadJson, PlainStringsAreTheParsersOwnReading) {
  struct Case {
    std::string text;
    bool plain;
  } cases[] = {
      {R"("1.0.0")", true},
      {R"("")", true},
      {R"("plugin:event|listen ~!@#$%^&*()<>/")", true},
      {R"("a\"b")", false},             // an escape
      {R"("a\u0062")", false},          // an escape that the parser would turn into "ab"
      {"\"caf\xc3\xa9\"", false},       // past ASCII
      {"\"tab\there\"", false},          // a control character, which JSON refuses
      {R"("a"b")", false},              // not one string
      {R"("open)", false},
      {"\"", false},
      {R"( "padded")", false},          // valid JSON, but not the plain form
      {"'single'", false},
  };
  for (const auto& c : cases) {
    auto plain = plain_json_string(c.text);
    EXPECT_EQ(plain.has_value(), c.plain) << c.text;
    if (plain) {
      EXPECT_EQ(json(*plain), json::parse(c.text)) << c.text;
    }
  }
}

TEST(ReadJson, NestingPastTheLimitIsRefusedWithItsOwnText) {
  struct Case {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"arrays at the limit", nested_json(kJsonDepthLimit), true},
      {"objects at the limit", nested_json(kJsonDepthLimit, Nesting::Objects), true},
      {"arrays one past the limit", nested_json(kJsonDepthLimit + 1), false},
      {"objects one past the limit", nested_json(kJsonDepthLimit + 1, Nesting::Objects), false},
      {"200,000 arrays", nested_json(200'000), false},
      {"200,000 objects", nested_json(200'000, Nesting::Objects), false},
      {"deep in a later member",
       R"({"cmd":"x","payload":{"a":1,"b":)" + nested_json(200'000) + "}}", false},
      {"deep and never closed", std::string(200'000, '['), false},
      {"many siblings at the limit's depth",
       "[" + nested_json(kJsonDepthLimit - 1) + "," + nested_json(kJsonDepthLimit - 1) + "]", true},
  };
  for (const auto& c : cases) {
    auto plain = read_json(c.text);
    auto ordered = read_ordered_json(c.text);
    ASSERT_EQ(plain.has_value(), c.read) << c.name;
    ASSERT_EQ(ordered.has_value(), c.read) << c.name;
    if (c.read) {
      // A value within the limit is whole and can be walked: written out, it is the text.
      EXPECT_EQ(plain->dump(), c.text) << c.name;
      EXPECT_EQ(ordered->dump(), c.text) << c.name;
      continue;
    }
    EXPECT_TRUE(plain.error().too_deep) << c.name;
    EXPECT_EQ(plain.error().text, kTooDeep) << c.name;
    EXPECT_EQ(ordered.error().text, kTooDeep) << c.name;
  }
}

TEST(ReadJson, MalformedTextsCarryTheParsersOwnText) {
  for (const char* text : {"", "not json", "[1,", R"({"a" 1})", "{} {}", "[1]]", "\"\xff\""}) {
    auto read = read_json(text);
    ASSERT_FALSE(read) << text;
    EXPECT_FALSE(read.error().too_deep) << text;
    try {
      json parsed = json::parse(text);
      ADD_FAILURE() << "the library read " << text << " as " << parsed;
    } catch (const json::parse_error& e) {
      EXPECT_EQ(read.error().text, e.what()) << text;
    }
  }
}

// The library's parser stops at a NUL as if the text ended there; a text that holds one is
// refused whole, wherever the NUL stands.
TEST(ReadJson, ATextWithANulIsNoJson) {
  using namespace std::string_literals;
  for (const std::string& text :
       {R"({"cmd":"x"})"s + '\0' + "garbage", "20\0\0\0[\xff" "5"s, "\0"s, R"(["a)"s + '\0' + R"("])"}) {
    EXPECT_FALSE(read_json(text)) << text;
    EXPECT_FALSE(read_ordered_json(text)) << text;
  }
}

}  // namespace
}  // namespace mivra::support
