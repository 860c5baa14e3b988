#pragma once
// An application on the headless backend with both windows created and no loop running, and
// a way to call it as a page of either window would.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/test_app.hpp"
#include "host/app.hpp"
#include "host/headless/headless_backend.hpp"

namespace mivra::test {

struct PageReply {
  bool ok = false;
  nlohmann::json value;  // the value, or the error text
};

class PageHost {
 public:
  explicit PageHost(host::AppBuilder builder = host::AppBuilder());

  host::ApplicationHandle app() const { return t_.app; }
  host::headless::HeadlessBackend& backend() const { return *t_.backend; }

  // One call, as its page sends it (the window's top document, or the document of another
  // frame); the reply must come at once.
  PageReply call(const std::string& window, const host::PageOrigin& origin, const std::string& cmd,
                 nlohmann::json payload = nlohmann::json::object(), const std::string& frame = {});
  PageReply call_local(const std::string& window, const std::string& cmd,
                       nlohmann::json payload = nlohmann::json::object()) {
    return call(window, host::PageOrigin::local(), cmd, std::move(payload));
  }
  // What the host sent to a document of a window, parsed.
  std::vector<nlohmann::json> received(const std::string& window,
                                       const std::string& frame = {}) const;

  // A facility's command with a call made by hand (scope included).
  PageReply facility_call(std::string_view facility, std::string_view command,
                          host::CommandCall call);

 private:
  testing::TestApp t_;
};

host::PageOrigin remote(std::string_view url);

}  // namespace mivra::test
