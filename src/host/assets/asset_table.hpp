#pragma once
// The built-in files: start pages, overlay page and logo, stored Brotli-compressed.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mivra::host::assets {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> bytes;
};

struct AssetTable {
  std::vector<AssetEntry> entries;
};

// The table as the program's constant data holds it.
AssetTable static_asset_table();

// RGBA pixels of the 32 by 32 default window icon, not premultiplied.
struct DefaultWindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};
DefaultWindowIcon static_default_window_icon();

}  // namespace mivra::host::assets
