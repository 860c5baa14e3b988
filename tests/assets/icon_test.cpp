#include <gtest/gtest.h>

#include "assets/assets_helpers.hpp"
#include "config/context.hpp"
#include "host/assets/asset_table.hpp"

namespace mivra::host::assets {
namespace {

std::uint32_t big_endian(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
         std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(Logo, IsA128PixelRgbaPngWithoutInterlace) {
  auto png = testing::read_file(std::string(MIVRA_SOURCE_DIR) + "/pages/icon.png");
  ASSERT_GE(png.size(), 33u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(big_endian(png, 16), 128u);  // width
  EXPECT_EQ(big_endian(png, 20), 128u);  // height
  EXPECT_EQ(png[24], 8);                 // bits per channel
  EXPECT_EQ(png[25], 6);                 // red, green, blue and alpha
  EXPECT_EQ(png[28], 0);                 // not interlaced
  EXPECT_EQ(static_asset_table().lookup("/icon.png"), png);
}

TEST(DefaultWindowIcon, Is32By32StraightRgbaFromTheLogo) {
  DefaultWindowIcon icon = static_default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);  // rounded corner: transparent background
  EXPECT_EQ(alpha(16, 16), 255);
  // Colour is not scaled by alpha: some edge pixel is redder than it is opaque.
  bool straight = false;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    if (icon.rgba[i + 3] > 0 && icon.rgba[i + 3] < 128 && icon.rgba[i] > icon.rgba[i + 3]) {
      straight = true;
    }
  }
  EXPECT_TRUE(straight);
}

TEST(DefaultWindowIcon, TheContextBorrowsTheConstantPixels) {
  config::ApplicationContext ctx = config::create_context(static_asset_table());
  ASSERT_TRUE(ctx.default_window_icon);
  EXPECT_EQ(ctx.default_window_icon->rgba.data(), static_default_window_icon().rgba.data());
  EXPECT_EQ(ctx.default_window_icon->rgba.size(), 4096u);
  ASSERT_EQ(ctx.assets.entries.size(), 5u);
  EXPECT_EQ(ctx.assets.lookup("/index.html"), testing::built_page("index-online.html"));
}

}  // namespace
}  // namespace mivra::host::assets
