/*
 * Builds the test application from the program's own builder, and turns an accelerator text that
 * does not parse into an exception.
 */
#include <stdexcept>

#include "shell/headless_app.hpp"
#include "shell/startup.hpp"

namespace mivra::testing {

HeadlessApp::HeadlessApp() : t_(make_test_app(shell::make_builder())) {}

host::facilities::global_shortcut::Accelerator shortcut(std::string_view text) {
  auto parsed = host::facilities::global_shortcut::parse_accelerator(text);
  if (!parsed) throw std::invalid_argument(parsed.error());
  return *parsed;
}

}  // namespace mivra::testing
