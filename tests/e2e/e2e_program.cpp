// The program as the desktop tests run it: the same shell, host and desktop backend, with
// the main window starting on the local start page, so that no test ever reaches for the
// online service.
#include <memory>

#include "config/context.hpp"
#include "host/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

int main() {
  mivra::shell::StartSeams seams;
  seams.create_context = [](const mivra::host::assets::AssetTable& assets) {
    auto context = mivra::config::create_context(assets);
    for (auto& window : context.configuration.app.windows)
      if (window.label == "main") window.url = mivra::config::OwnPage{"index-local.html"};
    return context;
  };
  seams.make_backend = mivra::host::gtk::make_desktop_backend;
  mivra::shell::run(seams);
}
