#pragma once
// The program's application on the headless backend, with both windows created as at start
// and the test's thread as the event loop's thread. The setup step is not run.
#include <optional>
#include <string_view>

#include "host/app.hpp"
#include "host/facilities/global_shortcut/accelerator.hpp"
#include "host/headless/headless_backend.hpp"

namespace mivra::testing {

class HeadlessApp {
 public:
  HeadlessApp();
  host::ApplicationHandle app() const { return application_->handle(); }
  host::headless::HeadlessBackend& backend() { return *backend_; }
  host::headless::WindowState& window(std::string_view label) { return *backend_->window(label); }
  host::Window get(std::string_view label) const { return *app().get_window(label); }

 private:
  host::headless::HeadlessBackend* backend_ = nullptr;
  std::optional<host::Application> application_;
};

// An accelerator written as text; the test's own texts are valid.
host::facilities::global_shortcut::Accelerator shortcut(std::string_view text);

}  // namespace mivra::testing
