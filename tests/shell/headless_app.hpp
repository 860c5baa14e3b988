#pragma once
// The program's application (every facility and handler of start-up) on the headless
// backend, with both windows created as at start and the test's thread as the event loop's
// thread. The setup step is not run.
#include <string_view>

#include "common/test_app.hpp"
#include "host/facilities/global_shortcut/accelerator.hpp"

namespace mivra::testing {

class HeadlessApp {
 public:
  HeadlessApp();
  const host::ApplicationHandle& app() const { return t_.app; }
  host::headless::HeadlessBackend& backend() { return *t_.backend; }
  host::headless::WindowState& window(std::string_view label) { return *t_.backend->window(label); }
  host::Window get(std::string_view label) const { return *t_.app.get_window(label); }

 private:
  TestApp t_;
};

// An accelerator written as text; the test's own texts are valid.
host::facilities::global_shortcut::Accelerator shortcut(std::string_view text);

}  // namespace mivra::testing
