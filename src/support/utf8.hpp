#pragma once
// Text from outside programs, whose bytes need not be UTF-8.
#include <string>
#include <string_view>

namespace mivra::support {

// Decodes UTF-8, putting U+FFFD in place of each maximal ill-formed subsequence (the
// replacement practice that Unicode recommends and browsers follow).
std::u32string decode_utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// Lower-cases each character by the Unicode simple lower-case mapping.
std::u32string to_lower(std::u32string text);

}  // namespace mivra::support
