// Child processes on Windows: CreateProcessW without a console window, the arguments quoted by
// the rules that CommandLineToArgvW and the C runtime read back.
#include "support/process_windows.hpp"

#include <windows.h>

#include <thread>
#include <utility>

#include "support/process.hpp"
#include "support/system_text_windows.hpp"
#include "support/windows_command_line.hpp"

namespace mivra::support {
namespace {

struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  ~OwnedHandle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

struct Started {
  OwnedHandle process, thread;
};

// A program named with a folder is started from exactly that file; a bare name is looked up the
// way the system does for a command line (the program's folder, the current folder, the
// system folders, then PATH, ".exe" added).
std::expected<Started, std::string> start(std::string_view program,
                                          std::span<const std::string> args, STARTUPINFOW* startup,
                                          bool inherit) {
  if (auto r = check_child_arguments(program, args); !r) return std::unexpected(r.error());
  std::wstring line = widen(windows_command_line(program, args));
  const bool has_folder = program.find_first_of("\\/:") != std::string_view::npos;
  const std::wstring file = has_folder ? widen(program) : std::wstring();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(has_folder ? file.c_str() : nullptr, line.data(), nullptr, nullptr,
                      inherit ? TRUE : FALSE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, startup, &info))
    return std::unexpected(system_error_text(GetLastError()));
  Started started;
  started.process.h = info.hProcess;
  started.thread.h = info.hThread;
  return started;
}

// All 32 bits of the code, as the int that the callers share with POSIX.
std::expected<int, std::string> exit_code(const Started& child) {
  auto code = wait_for_exit(child.process.h);
  if (!code) return std::unexpected(code.error());
  return static_cast<int>(*code);
}

void read_all(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

std::expected<std::uint32_t, std::string> wait_for_exit(HANDLE process) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0)
    return std::unexpected(system_error_text(GetLastError()));
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code))
    return std::unexpected(system_error_text(GetLastError()));
  return code;
}

std::expected<ProcessOutput, std::string> run_and_capture(std::string_view program,
                                                          std::span<const std::string> args) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read.h, &out_write.h, &inheritable, 0) ||
      !CreatePipe(&err_read.h, &err_write.h, &inheritable, 0))
    return std::unexpected(system_error_text(GetLastError()));
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.h;
  startup.hStdOutput = out_write.h;
  startup.hStdError = err_write.h;
  auto child = start(program, args, &startup, true);
  if (!child) return std::unexpected(child.error());
  out_write.reset();
  err_write.reset();

  ProcessOutput result;
  std::thread errors([&] { read_all(err_read.h, result.err); });
  read_all(out_read.h, result.out);
  errors.join();
  auto code = exit_code(*child);
  if (!code) return std::unexpected(code.error());
  result.exit_code = *code;
  return result;
}

std::expected<int, std::string> run_and_wait(std::string_view program,
                                             std::span<const std::string> args) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  auto child = start(program, args, &startup, false);
  if (!child) return std::unexpected(child.error());
  return exit_code(*child);
}

std::expected<void, std::string> spawn_detached(std::string_view program,
                                                std::span<const std::string> args) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The handles close when `child` goes: the process runs on alone.
  auto child = start(program, args, &startup, false);
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace mivra::support
