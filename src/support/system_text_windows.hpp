#pragma once
// Text at the edge of the Windows API: UTF-8 inside the program, UTF-16 on the system's side.
#include <windows.h>

#include <string>
#include <string_view>

namespace mivra::support {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

// Whether the text is UTF-16 without a lone surrogate.
bool valid_utf16(std::wstring_view text);

// The system's message for an error code, then the code: "{} (os error {})".
std::string system_error_text(DWORD code);

}  // namespace mivra::support
