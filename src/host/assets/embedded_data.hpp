#pragma once
// The built-in files as the build stores them (generated from pages/ by cmake/assets.cmake).
#include <cstdint>
#include <span>

namespace mivra::host::assets::embedded {

// Brotli streams of the files.
extern const std::span<const std::uint8_t> overlay_html;
extern const std::span<const std::uint8_t> icon_png;
extern const std::span<const std::uint8_t> index_online_html;
extern const std::span<const std::uint8_t> index_local_html;

// The logo reduced to 32 by 32: RGBA rows from the top, not premultiplied.
extern const std::span<const std::uint8_t> icon_rgba_32;

}  // namespace mivra::host::assets::embedded
