/*
 * Parses JSON text through the library's SAX interface, so that nesting can be bounded while the
 * value is being built. The text is checked for a NUL first, then the parser reports its events to
 * BoundedBuilder, which writes straight into the result. A callback that returns false ends the
 * parse, and the reason kept in the builder becomes the caller's error. The two public readers
 * differ in whether object members keep their order.
 */
#include "support/json_read.hpp"

#include <vector>

namespace mivra::support {
namespace {

// Builds the value as the parser reports it, and stops the parser at the first array or
// object past the limit.
template <class Json>
class BoundedBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit BoundedBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  // Remembers the member's address, so that the value reported next lands in it. A repeated name
  // finds the same member again, so its last value wins.
  bool key(string_t& name) {
    member_ = &(*open_.back())[std::move(name)];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    error_ = JsonReadError{false, error.what()};
    return false;
  }

  const JsonReadError& error() const { return error_; }

 private:
  // Where a new value goes: the root, the end of the open array, or the member just named.
  // Pointers into open containers stay valid: a container gets its next element only after
  // the previous one is closed.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    // Tested before the push: with a limit of 512, the 512th nested container still opens and the
    // 513th stops the parse.
    if (open_.size() >= kJsonDepthLimit) {
      error_ = JsonReadError{true, too_deep_text()};
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  // The containers not yet closed, outermost first; their number is the current depth.
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  JsonReadError error_;
};

template <class Json>
std::expected<Json, JsonReadError> read(std::string_view text) {
  if (holds_nul(text))
    return std::unexpected(JsonReadError{false, "syntax error: the text holds a NUL character"});
  Json value;
  BoundedBuilder<Json> builder(value);
  // On failure the half-built value is dropped and only the builder's error leaves.
  if (!Json::sax_parse(text, &builder)) return std::unexpected(builder.error());
  return value;
}

}  // namespace

std::expected<nlohmann::json, JsonReadError> read_json(std::string_view text) {
  return read<nlohmann::json>(text);
}

std::expected<nlohmann::ordered_json, JsonReadError> read_ordered_json(std::string_view text) {
  return read<nlohmann::ordered_json>(text);
}

bool is_json_text(std::string_view text) {
  return plain_json_string(text) || (!holds_nul(text) && nlohmann::json::accept(text));
}

std::optional<std::string_view> plain_json_string(std::string_view text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string_view content = text.substr(1, text.size() - 2);
  for (unsigned char c : content)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return std::nullopt;
  return content;
}

}  // namespace mivra::support
