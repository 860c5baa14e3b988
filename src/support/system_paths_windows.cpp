#include <windows.h>

#include "support/system_paths.hpp"
#include "support/system_text_windows.hpp"

namespace mivra::support {

namespace fs = std::filesystem;

// TMP, TEMP, the user's profile or the Windows folder, whichever the system finds first.
std::expected<fs::path, std::string> temp_folder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  while (true) {
    DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::unexpected(system_error_text(GetLastError()));
    // Too small a buffer gives the size needed, terminator included.
    if (n < buffer.size()) return fs::path(buffer.substr(0, n));
    buffer.resize(n);
  }
}

std::expected<fs::path, std::string> program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(system_error_text(GetLastError()));
    // A cut path fills the buffer exactly; try again with more room.
    if (n < buffer.size()) return fs::path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string path_text(const fs::path& path) { return narrow(path.native()); }

}  // namespace mivra::support
