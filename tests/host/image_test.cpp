#include "host/facilities/image/image.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

#include "page_host.hpp"

namespace mivra::test {
namespace {

using nlohmann::json;

// A 2 by 1 PNG: one opaque red pixel, one half-transparent blue one.
std::vector<std::uint8_t> two_pixel_png() {
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 128};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr);
  out.resize(size);
  return out;
}

TEST(ImageFacility, MakesImagesAndReadsThemBack) {
  PageHost host;
  auto made = host.call_local("main", "plugin:image|new",
                              {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 1}, {"height", 2}});
  ASSERT_TRUE(made.ok) << made.value;
  json rid = {{"rid", made.value}};
  EXPECT_EQ(host.call_local("main", "plugin:image|size", rid).value,
            json({{"width", 1}, {"height", 2}}));
  EXPECT_EQ(host.call_local("main", "plugin:image|rgba", rid).value,
            json({1, 2, 3, 4, 5, 6, 7, 8}));

  auto png = host.call_local("main", "plugin:image|from_bytes", {{"bytes", two_pixel_png()}});
  ASSERT_TRUE(png.ok) << png.value;
  EXPECT_EQ(host.call_local("main", "plugin:image|rgba", {{"rid", png.value}}).value,
            json({255, 0, 0, 255, 0, 0, 255, 128}));

  auto file = std::filesystem::path(::testing::TempDir()) / "two.png";
  auto bytes = two_pixel_png();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto from_path = host.call_local("main", "plugin:image|from_path", {{"path", file.string()}});
  ASSERT_TRUE(from_path.ok) << from_path.value;
  EXPECT_EQ(host.call_local("main", "plugin:image|size", {{"rid", from_path.value}}).value,
            json({{"width", 2}, {"height", 1}}));
}

TEST(ImageFacility, RefusesWhatIsNoImage) {
  PageHost host;
  struct Case {
    const char* command;
    json args;
  } cases[] = {
      {"new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}},
      {"new", {{"rgba", {1, 2, 3, 300}}, {"width", 1}, {"height", 1}}},
      {"from_bytes", {{"bytes", {1, 2, 3}}}},
      {"from_bytes", {{"bytes", "iVBOR"}}},
      {"from_path", {{"path", "/nonexistent/x.png"}}},
      {"rgba", {{"rid", 999}}},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(host.call_local("main", std::string("plugin:image|") + c.command, c.args).ok)
        << c.command << c.args;
}

}  // namespace
}  // namespace mivra::test
