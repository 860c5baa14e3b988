#include "host/facilities/image/image.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/facilities/resources/resources.hpp"
#include "support/file_descriptor.hpp"
#include "support/os_error.hpp"

namespace mivra::host::facilities {
namespace {

// The most that the host reads, takes or decodes for one image: a page cannot make it hold
// more memory than this, whatever the file or the bytes claim.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t(256) << 20;

std::string too_large(std::string_view what) {
  return std::string(what) + " is larger than the " + std::to_string(kMaxImageBytes >> 20) +
         " MiB that an image may take";
}

// What a file that is not a regular file is, for the refusal.
std::string not_an_image_file(const std::string& path, mode_t mode) {
  std::string_view kind = S_ISDIR(mode)                    ? "a folder"
                          : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                          : S_ISFIFO(mode)                 ? "a FIFO"
                          : S_ISSOCK(mode)                 ? "a socket"
                                                           : "not a regular file";
  return path + " is " + std::string(kind) + ", not an image file";
}

// The bytes of a regular file, read whole. A device, a FIFO, a folder or a socket is refused
// before anything is read: a read from them may never end (a FIFO without a writer, an endless
// device) and would hold the event loop. The file is checked as opened, so that the file read
// is the file checked, and opened without waiting, since opening a FIFO waits for a writer.
std::expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path) {
  support::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    int code = errno;
    // A socket cannot be opened at all; the refusal then says what the path names.
    struct stat named {};
    if (code == ENXIO && ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
      return std::unexpected(not_an_image_file(path, named.st_mode));
    return std::unexpected("cannot read " + path + ": " + support::os_error_text(code));
  }
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0)
    return std::unexpected("cannot read " + path + ": " + support::os_error_text(errno));
  if (!S_ISREG(opened.st_mode)) return std::unexpected(not_an_image_file(path, opened.st_mode));
  if (std::uint64_t(opened.st_size) > kMaxImageBytes) return std::unexpected(too_large(path));
  // The file may grow while it is read: the read stops one byte past the limit.
  std::vector<std::uint8_t> bytes(std::size_t(opened.st_size) + 1);
  std::size_t size = 0;
  while (true) {
    if (size == bytes.size()) {
      if (size > kMaxImageBytes) return std::unexpected(too_large(path));
      bytes.resize(std::min<std::uint64_t>(size * 2, kMaxImageBytes + 1));
    }
    ssize_t got = ::read(file.get(), bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      return std::unexpected("cannot read " + path + ": " + support::os_error_text(errno));
    if (got == 0) break;
    size += std::size_t(got);
  }
  bytes.resize(size);
  return bytes;
}

// Bytes as the page sends them: an array of numbers from 0 to 255.
std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(const CommandCall& call,
                                                                std::string_view key) {
  const auto& args = args_of(call);
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::unexpected(missing_argument(key));
  if (!it->is_array()) return std::unexpected(invalid_argument(key, "an array of bytes"));
  if (it->size() > kMaxImageBytes) return std::unexpected(too_large("`" + std::string(key) + "`"));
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
  // A few bytes can claim billions of pixels: the claim is checked before anything is made.
  if (std::uint64_t(png.width) * png.height > kMaxImageBytes / 4) {
    png_image_free(&png);
    return std::unexpected(too_large("a " + std::to_string(png.width) + " by " +
                                     std::to_string(png.height) + " image"));
  }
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
    auto bytes = read_image_file(*path);
    if (!bytes) return std::unexpected(bytes.error());
    auto image = decode_png(*bytes);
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
