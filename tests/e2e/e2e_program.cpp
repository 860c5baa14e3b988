// The program as the desktop tests run it: the same shell, host and desktop backend, with
// the main window starting on the local start page, so that no test ever reaches for the
// online service. With the argument "online" the main window keeps the online start page,
// whose service is the tracker stand-in on localhost:3000 instead.
#include <brotli/encode.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/build_settings.hpp"
#include "config/context.hpp"
#include "host/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

namespace {

// The stored online start page with its service's address replaced, compressed as stored.
std::vector<std::uint8_t> online_page_for_stand_in(const mivra::host::assets::AssetTable& assets) {
  auto bytes = assets.lookup("/index-online.html");
  if (!bytes) return {};
  std::string page(bytes->begin(), bytes->end());
  const std::string official = std::string("\"https://") + mivra::config::build::online_host + "\"";
  auto at = page.find(official);
  if (at == std::string::npos) return {};
  page.replace(at, official.size(), "\"http://localhost:3000\"");
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(page.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             page.size(), reinterpret_cast<const std::uint8_t*>(page.data()), &size,
                             out.data()))
    return {};
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool online = argc > 1 && std::strcmp(argv[1], "online") == 0;
  mivra::shell::StartSeams seams;
  seams.create_context = [online](const mivra::host::assets::AssetTable& assets) {
    if (!online) {
      auto context = mivra::config::create_context(assets);
      for (auto& window : context.configuration.app.windows)
        if (window.label == "main") window.url = mivra::config::OwnPage{"index-local.html"};
      return context;
    }
    static const std::vector<std::uint8_t> page = online_page_for_stand_in(assets);
    mivra::host::assets::AssetTable table = assets;
    for (auto& entry : table.entries)
      if (!page.empty() && (entry.key == "/index-online.html" || entry.key == "/index.html"))
        entry.bytes = page;
    return mivra::config::create_context(table);
  };
  seams.make_backend = mivra::host::gtk::make_desktop_backend;
  mivra::shell::run(seams);
}
