// The program as the benchmark runs it: the same shell, host and desktop backend, with both
// windows sent straight to the benchmark's page served on localhost:3000 (the local
// development server's origin), so that it loads the same pages as the bare program.
//
//   mivra-tracker-bench [MAIN_URL [OVERLAY_URL]]
#include <memory>
#include <stdexcept>
#include <string>

#include "config/context.hpp"
#include "host/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"
#include "support/url.hpp"

int main(int argc, char** argv) {
  const std::string main_url = argc > 1 ? argv[1] : "http://localhost:3000/";
  const std::string overlay_url = argc > 2 ? argv[2] : "http://localhost:3000/overlay";
  mivra::shell::StartSeams seams;
  seams.create_context = [&](const mivra::host::assets::AssetTable& assets) {
    auto context = mivra::config::create_context(assets);
    for (auto& window : context.configuration.app.windows) {
      auto url = mivra::support::parse_url(window.label == "main" ? main_url : overlay_url);
      if (!url) throw std::runtime_error(url.error());
      window.url = *url;
    }
    return context;
  };
  seams.make_backend = mivra::host::gtk::make_desktop_backend;
  mivra::shell::run(seams);
}
