#pragma once
// Standard base64 (RFC 4648 alphabet) with padding required and canonical: the form in which
// update keys and signatures travel.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::support {

// Decodes strictly. The error names what is wrong: "Invalid symbol {byte}, offset {i}.",
// "Invalid input length: {symbols}" (a lone symbol in the last group), "Invalid padding" or
// "Invalid last symbol {byte}, offset {i}.".
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

std::string base64_encode(std::string_view bytes);

}  // namespace mivra::support
