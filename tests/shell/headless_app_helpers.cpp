#include <stdexcept>

#include "config/context.hpp"
#include "shell/headless_app.hpp"
#include "shell/startup.hpp"

namespace mivra::testing {

HeadlessApp::HeadlessApp() {
  auto backend = std::make_unique<host::headless::HeadlessBackend>();
  backend_ = backend.get();
  auto built = shell::make_builder().build(
      config::create_context(host::assets::static_asset_table()), std::move(backend));
  if (!built) throw std::runtime_error(built.error());
  application_.emplace(std::move(*built));
  for (const auto& def : app().context().configuration.app.windows)
    if (def.create) (void)backend_->create_window(def);
}

host::facilities::global_shortcut::Accelerator shortcut(std::string_view text) {
  auto parsed = host::facilities::global_shortcut::parse_accelerator(text);
  if (!parsed) throw std::invalid_argument(parsed.error());
  return *parsed;
}

}  // namespace mivra::testing
