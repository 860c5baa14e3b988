/*
 * Carries a test's calls into the headless host and turns what comes back into JSON. `call` sends
 * message text as a page would, while `facility_call` skips the page's side and hands a prepared
 * call to one facility. Both end in `parse_reply`, so a test reads either result in the same way.
 */
#include "host/bridge.hpp"
#include "page_host.hpp"

namespace mivra::test {

PageHost::PageHost(host::AppBuilder builder) : t_(testing::make_test_app(std::move(builder))) {}

namespace {

PageReply parse_reply(const std::optional<std::string>& text) {
  // A call that got no answer becomes a failed reply, so tests that expect success fail with a
  // readable text.
  if (!text) return {false, "no reply"};
  auto envelope = nlohmann::json::parse(*text);
  bool ok = envelope.at("ok").get<bool>();
  return {ok, ok ? envelope.at("value") : envelope.at("error")};
}

}  // namespace

PageReply PageHost::call(const std::string& window, const host::PageOrigin& origin,
                         const std::string& cmd, nlohmann::json payload, const std::string& frame) {
  std::optional<std::string> reply;
  nlohmann::json message = {{"cmd", cmd}, {"payload", std::move(payload)}, {"options", {}}};
  backend().page_message(
      window, origin, message.dump(), [&](std::string r) { reply = r; }, frame);
  // Runs the queued work before the reply is read. The callback writes to a local variable, so it
  // must have run before this function returns.
  backend().drain();
  return parse_reply(reply);
}

std::vector<nlohmann::json> PageHost::received(const std::string& window,
                                               const std::string& frame) const {
  std::vector<nlohmann::json> out;
  for (const auto& text : backend().page_messages(window, frame))
    out.push_back(nlohmann::json::parse(text));
  return out;
}

PageReply PageHost::facility_call(std::string_view facility, std::string_view command,
                                  host::CommandCall call) {
  std::optional<std::string> reply;
  // Encoding the reply as the bridge does gives `parse_reply` the same envelope as for a page's
  // call.
  call.reply =
      host::ReplyChannel([&](host::CommandReply r) { reply = host::bridge::encode_reply(r); });
  call.name = std::string(command);
  auto* f = app().facility(facility);
  // Covers an unknown facility as well as a command it does not take. Nothing is drained here, so
  // a reply must come within `handle_command`.
  if (!f || !f->handle_command(app(), command, call)) return {false, "not taken"};
  return parse_reply(reply);
}

host::PageOrigin remote(std::string_view url) {
  auto parsed = support::parse_url(url);
  // A bad address in a test throws here instead of yielding an origin.
  if (!parsed) throw std::runtime_error(parsed.error());
  return host::PageOrigin::remote(*parsed);
}

}  // namespace mivra::test
