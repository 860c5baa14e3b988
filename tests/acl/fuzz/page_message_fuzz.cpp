// Fuzzes the page-message reader with what a page could send: the input as it stands, and the
// input as a shape of nesting inside a real event call, from a few levels to far past the
// limit. Nothing may crash or trip the sanitizers; a message is refused for its depth exactly
// when it nests past the limit, and whatever is read can be copied, compared and written out.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto message = host::bridge::parse_page_message(input)) walk(*message);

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
