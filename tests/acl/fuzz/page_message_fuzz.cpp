// Fuzzes the page-message reader with what a page could send: the input as it stands, and the
// input as a shape of nesting inside a real event call, from a few levels to far past the
// limit. Nothing may crash or trip the sanitizers; a message is refused for its depth exactly
// when it nests past the limit, whatever is read can be copied, compared and written out, and
// the calls and replies read without the parser read as the parser reads them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/bridge.hpp"
#include "support/json_read.hpp"

namespace {

using namespace mivra;

// Walks the payload the way the host does on its way to a listener.
void walk(const host::bridge::PageMessage& message) {
  nlohmann::json copy = message.payload;
  if (copy != message.payload) __builtin_trap();
  (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// {"cmd":"plugin:event|emit","payload":{"event":"e","payload":P}} where P opens `levels`
// arrays or objects, each byte of the input choosing one by its low bit.
std::string deep_call(std::string_view shape, std::size_t levels) {
  std::string text = R"({"cmd":"plugin:event|emit","payload":{"event":"e","payload":)";
  std::string closing;
  for (std::size_t i = 0; i < levels; ++i) {
    bool object = static_cast<unsigned char>(shape[i % shape.size()]) & 1;
    text += object ? R"({"k":)" : "[";
    closing += object ? '}' : ']';
  }
  text += "0";
  text.append(closing.rbegin(), closing.rend());
  return text + "}}";
}

// A call without arguments in the bridge's own shape, with the input as its command, is read
// as the JSON reader reads it; a reply with the input as its value reaches the page as the
// JSON value the input is, or as null when it is none.
void same_as_the_reader(std::string_view input) {
  const std::string call =
      R"({"cmd":")" + std::string(input) + R"(","payload":{},"options":{}})";
  auto message = host::bridge::parse_page_message(call);
  auto reference = support::read_json(call);
  const nlohmann::json* cmd = nullptr;
  if (reference && reference->is_object())
    if (auto it = reference->find("cmd"); it != reference->end() && it->is_string() &&
                                          !it->get_ref<const std::string&>().empty())
      cmd = &*it;
  if (message.has_value() != (cmd != nullptr)) __builtin_trap();
  if (message) {
    nlohmann::json payload = nlohmann::json::object();
    if (auto it = reference->find("payload"); it != reference->end() && !it->is_null())
      payload = *it;
    if (message->cmd != cmd->get_ref<const std::string&>() || message->payload != payload)
      __builtin_trap();
  }

  auto envelope = nlohmann::json::parse(
      host::bridge::encode_reply(host::CommandReply::success(std::string(input))), nullptr,
      false);
  // (The library's parser would read a text up to a NUL; JSON holds none.)
  nlohmann::json value = nullptr;
  if (input.find('\0') == std::string_view::npos)
    if (auto read = nlohmann::json::parse(input, nullptr, false); !read.is_discarded()) value = read;
  if (envelope.is_discarded() || envelope["value"] != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto message = host::bridge::parse_page_message(input)) walk(*message);
  same_as_the_reader(input);

  if (size < 2) return 0;
  // Up to about 260,000 levels; the message and its payload object are two more.
  std::size_t levels = ((std::size_t(data[0]) << 8) | data[1]) * 4;
  auto message =
      host::bridge::parse_page_message(deep_call(input.substr(size > 2 ? 2 : 0), levels));
  bool past = levels + 2 > support::kJsonDepthLimit;
  if (message.has_value() == past) __builtin_trap();
  if (message)
    walk(*message);
  else if (message.error().find(std::to_string(support::kJsonDepthLimit)) == std::string::npos)
    __builtin_trap();
  return 0;
}
