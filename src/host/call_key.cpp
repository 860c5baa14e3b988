#include "host/call_key.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "support/json_read.hpp"

namespace mivra::host::bridge {
namespace {

// Follows the parser through the text without building anything: how deep it is, whether the
// text is an object, and what its "cmd" members hold.
class KeyReader {
 public:
  using Json = nlohmann::json;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t) { return value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool string(Json::string_t& text) {
    const bool cmd = at_cmd();
    if (cmd) key_ = std::move(text);
    return value(cmd);
  }

  bool start_object(std::size_t) {
    if (depth_ == 0) object_ = true;
    return open();
  }
  bool key(Json::string_t& name) {
    if (depth_ == 1) named_cmd_ = name == "cmd";
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  bool too_deep() const { return too_deep_; }
  bool object() const { return object_; }
  // The last "cmd" member's text, when that member is a text.
  const std::string* cmd() const { return has_key_ ? &key_ : nullptr; }

 private:
  bool at_cmd() const { return depth_ == 1 && named_cmd_; }
  // A value, or a container opening: a later "cmd" member replaces an earlier one.
  bool value(bool text = false) {
    if (at_cmd()) {
      has_key_ = text;
      named_cmd_ = false;
    }
    return true;
  }
  bool open() {
    if (depth_ >= support::kJsonDepthLimit) {
      too_deep_ = true;
      return false;
    }
    value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool object_ = false;
  bool named_cmd_ = false;
  bool has_key_ = false;
  bool too_deep_ = false;
  std::string key_;
};

}  // namespace

std::expected<std::string, std::string> call_key(std::string_view text) {
  KeyReader reader;
  if (support::holds_nul(text)) return std::unexpected(std::string(kNotAnObject));
  if (!nlohmann::json::sax_parse(text, &reader)) {
    if (reader.too_deep())
      return std::unexpected(std::string(kInvalidMessage) + support::too_deep_text());
    return std::unexpected(std::string(kNotAnObject));
  }
  if (!reader.object()) return std::unexpected(std::string(kNotAnObject));
  const std::string* cmd = reader.cmd();
  if (!cmd || cmd->empty()) return std::unexpected(std::string(kNoCommand));
  return *cmd;
}

}  // namespace mivra::host::bridge
