// The host end of the page bridge over standard input and output, for the Node tests that run
// the real page scripts against the real host (headless backend). One JSON object per line:
//   in:  {"id": n, "window": label, "origin": "local" or a URL, "text": page message}
//   out: {"id": n, "reply": reply text}   and   {"window": label, "deliver": message text}
//   in:  {"scripts": label}   out: {"scripts": [the desktop document-start scripts, in order]}
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "config/context.hpp"
#include "host/app.hpp"
#include "host/bridge.hpp"
#include "host/facilities/opener/opener.hpp"
#include "host/facilities/process/process.hpp"
#include "host/headless/headless_backend.hpp"

int main() {
  using namespace mivra;
  host::AppBuilder builder;
  builder.register_facility(std::make_unique<host::facilities::OpenerFacility>());
  builder.register_facility(std::make_unique<host::facilities::ProcessFacility>());
  auto backend_owner = std::make_unique<host::headless::HeadlessBackend>();
  auto* backend = backend_owner.get();
  auto app = std::move(builder).build(config::create_context(host::assets::static_asset_table()),
                                      std::move(backend_owner));
  if (!app) {
    std::cerr << app.error() << std::endl;
    return 1;
  }
  const auto& windows = app->handle().context().configuration.app.windows;
  for (const auto& def : windows) (void)backend->create_window(def);

  std::map<std::string, std::size_t> delivered;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto in = nlohmann::json::parse(line, nullptr, false);
    if (!in.is_object()) continue;
    if (in.contains("scripts")) {
      auto label = in.value("scripts", std::string("main"));
      auto scripts = host::bridge::document_start_scripts(
          app->handle(), host::bridge::relay_transport_script(label, label));
      std::cout << nlohmann::json{{"scripts", scripts}}.dump() << std::endl;
      continue;
    }
    auto origin_text = in.value("origin", std::string("local"));
    host::PageOrigin origin = host::PageOrigin::local();
    if (origin_text != "local") {
      auto url = support::parse_url(origin_text);
      if (!url) continue;
      origin = host::PageOrigin::remote(*url);
    }
    auto id = in.value("id", 0);
    backend->page_message(
        in.value("window", std::string("main")), origin, in.value("text", std::string()),
        [id](std::string reply) {
          std::cout << nlohmann::json{{"id", id}, {"reply", reply}}.dump() << std::endl;
        });
    backend->drain();
    for (const auto& def : windows) {
      auto messages = backend->page_messages(def.label);
      for (auto i = delivered[def.label]; i < messages.size(); ++i)
        std::cout << nlohmann::json{{"window", def.label}, {"deliver", messages[i]}}.dump()
                  << std::endl;
      delivered[def.label] = messages.size();
    }
  }
  return 0;
}
