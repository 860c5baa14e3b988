/*
 * Tests the image commands through page calls: making an image from raw pixels, from PNG bytes or
 * from a file, reading it back, and refusing bad input. A command that makes an image answers with
 * an id, which `size` and `rgba` then take as `rid`. Two helpers build the PNGs in memory, one of
 * them with a header that claims other dimensions, so the size limit can be tried without large
 * pixel data.
 */
#include "host/facilities/image/image.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/temp_files.hpp"
#include "page_host.hpp"

namespace mivra::test {
namespace {

using nlohmann::json;

// A 2 by 1 PNG: one opaque red pixel, one half-transparent blue one.
std::vector<std::uint8_t> two_pixel_png() {
  // Four bytes to a pixel, so 2 by 1 pixels take 8 bytes.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 128};
  // The simplified libpng calls expect a zeroed struct with its version set before use.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size needed. The second call writes the bytes and
  // sets `size` to the count written, to which the vector is then cut. A row stride of 0 means
  // that the rows are packed without gaps.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr);
  out.resize(size);
  return out;
}

// The same PNG claiming to be `width` by `height` pixels (its header rewritten, its checksum
// made to match), with the pixel data of the small one.
std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height) {
  auto png = two_pixel_png();
  // PNG stores its numbers with the high byte first: 60000 is 0xEA60 and goes in as 00 00 EA 60.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  put(16, width);  // after the signature (8), the IHDR length (4) and its type (4)
  put(20, height);
  std::uint32_t crc = 0xffffffff;  // over the chunk type and data, bytes 12 to 28
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    // `0u - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the polynomial
    // is mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
  }
  // The header's 13 data bytes start at 16, so its checksum starts at 29. PNG stores the CRC
  // inverted. With a wrong one the file could be refused as damaged before its size was looked at.
  put(29, ~crc);
  return png;
}

TEST(ImageFacility, MakesImagesAndReadsThemBack) {
  PageHost host;
  // Width and height differ, so swapping them anywhere would show in the size read back.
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
  // The half-transparent pixel keeps its blue of 255; colours multiplied by their alpha would have
  // come back as 128.
  EXPECT_EQ(host.call_local("main", "plugin:image|rgba", {{"rid", png.value}}).value,
            json({255, 0, 0, 255, 0, 0, 255, 128}));

  auto file = std::filesystem::path(::testing::TempDir()) / "two.png";
  auto bytes = two_pixel_png();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto from_path = host.call_local("main", "plugin:image|from_path", {{"path", file.string()}});
  ASSERT_TRUE(from_path.ok) << from_path.value;
  EXPECT_EQ(host.call_local("main", "plugin:image|size", {{"rid", from_path.value}}).value,
            json({{"width", 2}, {"height", 1}}));
}

TEST(ImageFacility, RefusesWhatIsNoImage) {
  PageHost host;
  // The rows in turn: 3 bytes where a 1 by 1 image needs 4, a value above 255, bytes that are no
  // PNG, text in place of a byte list, a header claiming 60000 by 60000, and an id that names no
  // image.
  struct Case {
    const char* command;
    json args;
  } cases[] = {
      {"new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}},
      {"new", {{"rgba", {1, 2, 3, 300}}, {"width", 1}, {"height", 1}}},
      {"from_bytes", {{"bytes", {1, 2, 3}}}},
      {"from_bytes", {{"bytes", "iVBOR"}}},
      {"from_bytes", {{"bytes", png_claiming(60000, 60000)}}},
      {"rgba", {{"rid", 999}}},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(host.call_local("main", std::string("plugin:image|") + c.command, c.args).ok)
        << c.command << c.args;
}

// Only a regular file is read: anything else is refused at once, and the event loop goes on.
TEST(ImageFacility, FromPathReadsOnlyRegularFiles) {
  PageHost host;
  testing::TempDir dir;
  const auto folder = dir.path().string();
  const auto fifo = folder + "/fifo";  // no writer: opening it to read would wait for one
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const auto socket_path = folder + "/socket";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  // The struct starts zeroed and the copy stops one byte short of its end, so the path stays
  // terminated.
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // Binding is what creates the socket's file in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto zero_link = folder + "/zero.png";
  // The check must follow the link: the reply names the link's path but the kind of what it points
  // to.
  std::filesystem::create_symlink("/dev/zero", zero_link);
  const auto oversized = folder + "/big.png";  // sparse: nothing is written
  std::ofstream(oversized).close();
  // One byte over the limit: 256 << 20 is 268435456, and the file is 268435457 bytes long.
  std::filesystem::resize_file(oversized, (std::uint64_t(256) << 20) + 1);
  const auto claiming = folder + "/claiming.png";
  // This file is tiny and passes the limit on file size. Only its claimed pixels are too many:
  // 60000 * 60000 * 4 is 14.4 billion bytes.
  auto claim = png_claiming(60000, 60000);
  testing::write_file(claiming, std::string(claim.begin(), claim.end()));

  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"/dev/zero", "/dev/zero is a device, not an image file"},
      {zero_link, zero_link + " is a device, not an image file"},
      {fifo, fifo + " is a FIFO, not an image file"},
      {folder, folder + " is a folder, not an image file"},
      {socket_path, socket_path + " is a socket, not an image file"},
      {folder + "/none.png",
       "cannot read " + folder + "/none.png: No such file or directory (os error 2)"},
      {oversized, oversized + " is larger than the 256 MiB that an image may take"},
      {claiming, "a 60000 by 60000 image is larger than the 256 MiB that an image may take"},
  };
  for (const auto& c : cases) {
    auto r = host.call_local("main", "plugin:image|from_path", {{"path", c.path}});
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.value, c.error) << c.path;
  }
  ::close(listener);
  // Had one of the paths blocked the loop, this unrelated call would get no answer.
  EXPECT_TRUE(host.call_local("main", "plugin:app|version").ok) << "the loop still answers";
}

}  // namespace
}  // namespace mivra::test
