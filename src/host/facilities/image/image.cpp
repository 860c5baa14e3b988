#include "host/facilities/image/image.hpp"

#include <png.h>

#include <fstream>
#include <iterator>

#include "host/facilities/resources/resources.hpp"

namespace mivra::host::facilities {
namespace {

// Bytes as the page sends them: an array of numbers from 0 to 255.
std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(const CommandCall& call,
                                                                std::string_view key) {
  const auto& args = args_of(call);
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::unexpected(missing_argument(key));
  if (!it->is_array()) return std::unexpected(invalid_argument(key, "an array of bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(it->size());
  for (const auto& v : *it) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255)
      return std::unexpected(invalid_argument(key, "an array of bytes"));
    out.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
  }
  return out;
}

Result keep(const ApplicationHandle& app, const CommandCall& call, RgbaImage image) {
  return resources_of(app).add(call.webview, std::make_shared<RgbaImage>(std::move(image)));
}

std::expected<std::shared_ptr<RgbaImage>, std::string> image_arg(const ApplicationHandle& app,
                                                                 const CommandCall& call) {
  auto rid = required_arg<std::uint32_t>(call, "rid");
  if (!rid) return std::unexpected(rid.error());
  auto image = resources_of(app).get<RgbaImage>(*rid, call.webview);
  if (!image) return std::unexpected(invalid_resource(*rid));
  return image;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return std::unexpected(std::string("unsupported image: ") + png.message);
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = png.width;
  image.height = png.height;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected("unsupported image: " + message);
  }
  return image;
}

ImageFacility::ImageFacility() : TableFacility("image") {
  add("new", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto rgba = bytes_arg(call, "rgba");
    if (!rgba) return std::unexpected(rgba.error());
    auto width = required_arg<std::uint32_t>(call, "width");
    if (!width) return std::unexpected(width.error());
    auto height = required_arg<std::uint32_t>(call, "height");
    if (!height) return std::unexpected(height.error());
    if (rgba->size() != std::uint64_t(*width) * *height * 4)
      return std::unexpected("the RGBA bytes do not match a " + std::to_string(*width) + " by " +
                             std::to_string(*height) + " image");
    return keep(app, call, {std::move(*rgba), *width, *height});
  });
  add("from_bytes", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto bytes = bytes_arg(call, "bytes");
    if (!bytes) return std::unexpected(bytes.error());
    auto image = decode_png(*bytes);
    if (!image) return std::unexpected(image.error());
    return keep(app, call, std::move(*image));
  });
  add("from_path", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return std::unexpected(path.error());
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + *path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto image = decode_png(bytes);
    if (!image) return std::unexpected(image.error());
    return keep(app, call, std::move(*image));
  });
  add("rgba", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto image = image_arg(app, call);
    if (!image) return std::unexpected(image.error());
    return nlohmann::json((*image)->rgba);
  });
  add("size", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto image = image_arg(app, call);
    if (!image) return std::unexpected(image.error());
    return nlohmann::json{{"width", (*image)->width}, {"height", (*image)->height}};
  });
}

}  // namespace mivra::host::facilities
