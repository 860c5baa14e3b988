/*
 * Ties page paths to Brotli-compressed files in constant data, and answers a lookup by scanning
 * the table in order and decompressing the match. Entries only borrow their keys and bytes, so
 * copying a table copies no file contents.
 */
#include "host/assets/asset_table.hpp"

#include "host/assets/brotli.hpp"
#include "host/assets/embedded_data.hpp"

namespace mivra::host::assets {

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  for (const AssetEntry& entry : entries) {
    // The first match ends the search even when its stream fails to decode.
    if (entry.key == key) return brotli_decompress(entry.bytes);
  }
  return std::nullopt;
}

std::span<const std::string_view> AssetTable::csp_hashes(std::string_view) const { return {}; }

AssetTable static_asset_table() {
  return {{
      {"/overlay.html", embedded::overlay_html},
      {"/icon.png", embedded::icon_png},
      {"/index-online.html", embedded::index_online_html},
      {"/index-local.html", embedded::index_local_html},
      {"/index.html", embedded::index_online_html},
  }};
}

DefaultWindowIcon static_default_window_icon() { return {embedded::icon_rgba_32, 32, 32}; }

}  // namespace mivra::host::assets
