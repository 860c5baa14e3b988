#pragma once
// Reading JSON that comes from outside the program: page messages, event payloads, update
// manifests.
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mivra::support {

// Arrays and objects nested deeper than this are refused. Real messages and manifests stay
// within a handful of levels; the bound keeps every recursive walk over a value read here
// (copying, comparing, writing it out) to a small part of any thread's stack.
inline constexpr std::size_t kJsonDepthLimit = 512;

// Why a text that nests past the limit is refused.
inline std::string too_deep_text() {
  return "JSON nested deeper than " + std::to_string(kJsonDepthLimit) + " levels";
}

// The parser takes a NUL for the end of the text and would read what comes before it as the
// whole; JSON has no place for one, so a text that holds one is none.
inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

struct JsonReadError {
  bool too_deep = false;  // refused for its nesting, not for its syntax
  std::string text;       // the parser's text, or the one that names the limit
};

// One JSON text as a value, or why it is none. The text is read once; a too deep one is
// refused as soon as it passes the limit.
std::expected<nlohmann::json, JsonReadError> read_json(std::string_view text);
std::expected<nlohmann::ordered_json, JsonReadError> read_ordered_json(std::string_view text);

// Whether the text is one JSON text, at any depth; nothing is built.
bool is_json_text(std::string_view text);

// The content of a JSON string that holds only printable ASCII with no quote or backslash, or
// none for any other text. Such a string reads the same in every JSON reader, so the few texts
// that are read on every call can be told without one.
std::optional<std::string_view> plain_json_string(std::string_view text);

}  // namespace mivra::support
