/*
 * Builds an application on a new headless backend and throws if the build or a window fails.
 */
#include "common/test_app.hpp"

#include <stdexcept>

namespace mivra::testing {

TestApp make_test_app(host::AppBuilder builder, bool create_windows) {
  auto backend = std::make_unique<host::headless::HeadlessBackend>();
  // Taken before the move below, which leaves `backend` empty; the windows are created through
  // this pointer.
  auto* raw = backend.get();
  auto built = std::move(builder).build(config::create_context(host::assets::static_asset_table()),
                                        std::move(backend));
  if (!built) throw std::runtime_error(built.error());
  TestApp t{built->handle().state(), raw, built->handle()};
  if (create_windows)
    for (const auto& def : t.app.context().configuration.app.windows)
      if (!raw->create_window(def)) throw std::runtime_error("window");
  return t;
}

}  // namespace mivra::testing
