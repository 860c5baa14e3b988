#include "host/assets/asset_table.hpp"

#include <array>

namespace mivra::host::assets {

AssetTable static_asset_table() { return {}; }

DefaultWindowIcon static_default_window_icon() {
  static constexpr std::array<std::uint8_t, 32 * 32 * 4> pixels{};
  return {pixels, 32, 32};
}

}  // namespace mivra::host::assets
