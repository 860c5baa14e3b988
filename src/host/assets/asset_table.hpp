#pragma once
// The built-in files: start pages, overlay page and logo, stored Brotli-compressed.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mivra::host::assets {

struct AssetEntry {
  std::string_view key;                 // the file's path, beginning with "/"
  std::span<const std::uint8_t> bytes;  // one Brotli stream
};

struct AssetTable {
  std::vector<AssetEntry> entries;  // in table order; walked as it stands

  // Run by the host once at start: the built-in files need no preparation.
  void setup() const {}

  // The decompressed bytes of the entry whose key equals this one byte for byte, decoded anew
  // on every call (nothing is cached). None when no entry has the key or its stream is broken.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

  // Hashes to add to a page's content-security policy. The program sets no policy, so none.
  std::span<const std::string_view> csp_hashes(std::string_view page_key) const;
};

// The table as the program's constant data holds it: "/overlay.html", "/icon.png",
// "/index-online.html", "/index-local.html" and "/index.html", the last sharing the stored
// bytes of "/index-online.html". Building it cannot fail.
AssetTable static_asset_table();

// RGBA pixels of the 32 by 32 default window icon, not premultiplied.
struct DefaultWindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};
// Borrows the program's constant pixels; nothing is copied.
DefaultWindowIcon static_default_window_icon();

}  // namespace mivra::host::assets
