/*
 * Hands an installer to the Windows shell, or refuses on any other system; the choice is made at
 * compile time. Callers get the launcher through system_installer_launcher and see only the common
 * interface. On Windows a launch widens the UTF-8 parameters, calls the shell, and turns a failure
 * into the system's message with its code.
 */
#include "host/facilities/updater/launcher.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h relies on its macros.
#include <shellapi.h>
#else
#include <cerrno>
#include <string>
#endif

namespace mivra::host::facilities::updater {
namespace {

#ifdef _WIN32

// The first conversion call only measures, the second one writes. Empty text returns early because
// MultiByteToWideChar treats a length of zero as an error.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string last_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 as they are, since
  // no values for them are passed.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (n > 0) {
    int size =
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), message.data(), size, nullptr,
                        nullptr);
    // System messages end in a line break, which would separate the text from its code.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
      message.pop_back();
  }
  if (buffer) LocalFree(buffer);
  return message + " (os error " + std::to_string(code) + ")";
}

class ShellLauncher final : public InstallerLauncher {
 public:
  std::expected<void, std::string> launch(const std::filesystem::path& file,
                                          const std::string& parameters) override {
    std::wstring params = widen(parameters);
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), params.c_str(), nullptr, SW_SHOW));
    // ShellExecuteW returns a number dressed as a handle: above 32 means success.
    if (result > 32) return {};
    // Read straight after the failed call, before another system call can replace the code.
    return std::unexpected(last_error_text(GetLastError()));
  }
};

#else

// A Windows installer cannot run on this system; refusing keeps the program running.
class UnsupportedLauncher final : public InstallerLauncher {
 public:
  std::expected<void, std::string> launch(const std::filesystem::path&,
                                          const std::string&) override {
    return std::unexpected("Windows installers cannot be started on this system (os error " +
                           std::to_string(ENOEXEC) + ")");
  }
};

#endif

}  // namespace

std::shared_ptr<InstallerLauncher> system_installer_launcher() {
#ifdef _WIN32
  return std::make_shared<ShellLauncher>();
#else
  return std::make_shared<UnsupportedLauncher>();
#endif
}

}  // namespace mivra::host::facilities::updater
