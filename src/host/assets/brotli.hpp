#pragma once
// Brotli (RFC 7932) decoding of a stored file.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mivra::host::assets {

// The bytes of one complete Brotli stream; none when the stream is broken, cut short or
// followed by stray bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace mivra::host::assets
