#pragma once
// White space in the Unicode sense (the White_Space property), for texts that users type.
#include <string_view>

namespace mivra::support {

// The text without the white-space characters at either end. Reads UTF-8; bytes that are not
// valid UTF-8 are kept as they are.
std::string_view trim_white_space(std::string_view text);

}  // namespace mivra::support
