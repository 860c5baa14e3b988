#include <windows.h>

#include "support/system_text_windows.hpp"
#include "update/powershell.hpp"

namespace mivra::update {

std::expected<std::string, std::string> powershell_program() {
  std::wstring folder(MAX_PATH, L'\0');
  while (true) {
    UINT n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0) return std::unexpected(support::system_error_text(GetLastError()));
    // Too small a buffer gives the size needed, terminator included.
    if (n < folder.size()) {
      folder.resize(n);
      break;
    }
    folder.resize(n);
  }
  return support::narrow(folder + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace mivra::update
