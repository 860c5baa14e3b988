#pragma once
// Images that pages make (from RGBA pixels, PNG bytes or a PNG file) and read back, kept as
// resources of the document that made them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, not premultiplied, row by row
  std::uint32_t width = 0, height = 0;
};

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes);

class ImageFacility : public TableFacility {
 public:
  ImageFacility();
};

}  // namespace mivra::host::facilities
