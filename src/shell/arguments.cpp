/*
 * Reads one argument of a command call, chosen by the wanted type. For the page's own values,
 * member finds the JSON value by key, the specialisation checks its JSON type, and a mismatch
 * becomes an error text in which found_phrase names what arrived. The application handle and the
 * window come from the call itself, so their readings ignore the key. Values are not converted
 * between kinds: text holding digits is refused where a number is wanted. shortest_decimal also
 * writes the numbers of answers, so a change to it reaches both.
 */
#include "shell/arguments.hpp"

#include <charconv>
#include <cmath>
#include <variant>

namespace mivra::shell {
namespace {

using Json = nlohmann::json;

// Each part must convert to a string_view, so numbers go through std::to_string before they get
// here.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// \u{1b}: how an invisible character shows inside a quoted string.
std::string unicode_escape(unsigned char c) {
  char digits[3];
  auto end = std::to_chars(digits, digits + sizeof digits, c, 16).ptr;
  return cat("\\u{", std::string_view(digits, end), "}");
}

// The common frame of the argument errors: a byte argument r given as 300 reads "invalid args `r`
// for command `set_titlebar_color`: invalid value: integer `300`, expected u8".
std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  return cat("invalid args `", key, "` for command `", command, "`: ", reason);
}

std::string invalid_type(std::string_view command, std::string_view key, const Json& found,
                         std::string_view wanted) {
  return argument_error(command, key,
                        cat("invalid type: ", found_phrase(found), ", expected ", wanted));
}

// The page's member for the key, or the argument error when there is none.
std::expected<const Json*, std::string> member(const host::CommandCall& call,
                                               std::string_view command, std::string_view key) {
  // The arguments are a variant, and a null pointer here means the call carried something other
  // than JSON, which has no keys to look up.
  const auto* json = std::get_if<Json>(&call.args);
  if (!json)
    return std::unexpected(argument_error(command, key,
                                          cat("command ", command, " expected a value for key ",
                                              key, " but the IPC call used a bytes payload")));
  // The result points into the call's own JSON, so it holds only while the call lives unchanged. A
  // key present with null counts as found and fails later as a wrong type; JSON that is no object,
  // such as an array, ends as a missing key.
  if (json->is_object())
    if (auto it = json->find(key); it != json->end()) return &*it;
  return std::unexpected(
      argument_error(command, key, cat("command ", command, " missing required key ", key)));
}

// Writes a string as a quoted literal with backslash escapes for quotes, backslashes and
// control characters, the way argument errors show strings.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Works on bytes, not characters. The named escapes use continue to go straight to the next
  // byte, while the default case breaks out of the switch to reach the range checks below.
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += unicode_escape(c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // C1 control characters (U+0080 to U+009F) are invisible too.
      out += unicode_escape(static_cast<unsigned char>(text[++i]));
    } else {
      // Other bytes are copied as they are, which keeps multi-byte UTF-8 characters whole.
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string shortest_decimal(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
  // Fixed notation would spell out every binary digit of a large value (1e23 as
  // 99999999999999991611392), so take the shortest digits from the scientific form and
  // place the decimal point by its exponent.
  char buffer[32];
  // The longest shortest form, such as -1.7976931348623157e+308, takes 24 characters, so the
  // buffer has room to spare.
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, ec == std::errc() ? end : buffer);
  std::string out;
  if (sci.starts_with('-')) {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  // The digits without their point: 8.08e+01 gives 808 and exponent 1.
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars does not accept a leading plus; left in place, it would keep the exponent at 0 and
  // turn 2e+02 into 2.0.
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // Digits before the decimal point.
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  // All digits lie after the decimal point: 0.05 is 5e-02, so point is -1, and one zero is put
  // between "0." and the 5.
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    // A whole value, filled up with zeros: 200 is 2e+02, so point is 3 against one digit, and two
    // zeros are added before ".0". Zero itself has point 1 and one digit and gives 0.0.
    out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
  } else {
    // The point falls inside the digits: 80.8 has digits 808 and point 2, which gives 80 and 8.
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string found_phrase(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "unit value";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return cat("integer `", std::to_string(value.get<std::int64_t>()), "`");
    // Kept apart from the signed case because values above the int64 maximum fit only in the
    // unsigned type.
    case Json::value_t::number_unsigned:
      return cat("integer `", std::to_string(value.get<std::uint64_t>()), "`");
    case Json::value_t::number_float:
      return cat("floating point `", shortest_decimal(value.get<double>()), "`");
    case Json::value_t::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

template <>
std::expected<host::ApplicationHandle, std::string> read_command_argument(
    const host::CommandCall& call, std::string_view, std::string_view) {
  return host::ApplicationHandle(call.app);
}

template <>
std::expected<host::Window, std::string> read_command_argument(const host::CommandCall& call,
                                                               std::string_view, std::string_view) {
  // The window is looked up by the label of the window that holds the calling webview. It is
  // refused when the webview's label differs from the window's, or when the window reports that
  // its webviews do not share its label.
  host::Window window(call.app, call.webview.window_label);
  if (call.webview.webview_label != call.webview.window_label || !window.webviews_share_label())
    return std::unexpected("current webview is not a WebviewWindow");
  return window;
}

template <>
std::expected<std::string, std::string> read_command_argument(const host::CommandCall& call,
                                                              std::string_view command,
                                                              std::string_view key) {
  auto value = member(call, command, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!(*value)->is_string())
    return std::unexpected(invalid_type(command, key, **value, "a string"));
  return (*value)->get<std::string>();
}

template <>
std::expected<double, std::string> read_command_argument(const host::CommandCall& call,
                                                         std::string_view command,
                                                         std::string_view key) {
  auto value = member(call, command, key);
  if (!value) return std::unexpected(std::move(value.error()));
  // Integers pass as well, so a page may send 200 for 200.0.
  if (!(*value)->is_number()) return std::unexpected(invalid_type(command, key, **value, "f64"));
  return (*value)->get<double>();
}

template <>
std::expected<std::uint8_t, std::string> read_command_argument(const host::CommandCall& call,
                                                               std::string_view command,
                                                               std::string_view key) {
  auto value = member(call, command, key);
  if (!value) return std::unexpected(std::move(value.error()));
  const Json& v = **value;
  // True for signed and unsigned integers but not for floating point, so 5.0 is refused as a wrong
  // type even though its value would fit.
  if (!v.is_number_integer()) return std::unexpected(invalid_type(command, key, v, "u8"));
  // Each integer is compared in its own stored type. Read as signed, 18446744073709551615 would
  // turn into -1, and the error below must name the number that was sent.
  bool in_range = v.is_number_unsigned()
                      ? v.get<std::uint64_t>() <= 255
                      : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
  if (!in_range)
    return std::unexpected(
        argument_error(command, key, cat("invalid value: ", found_phrase(v), ", expected u8")));
  // The value is now known to lie in 0 to 255, so neither the signed read nor the narrowing
  // changes it.
  return static_cast<std::uint8_t>(v.get<std::int64_t>());
}

template <>
std::expected<bool, std::string> read_command_argument(const host::CommandCall& call,
                                                       std::string_view command,
                                                       std::string_view key) {
  auto value = member(call, command, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!(*value)->is_boolean())
    return std::unexpected(invalid_type(command, key, **value, "a boolean"));
  return (*value)->get<bool>();
}

}  // namespace mivra::shell
