#include "support/process.hpp"

#include <expected>
#include <string>

namespace mivra::support {
namespace {

// A NUL cannot be passed in an argument: the child would see a shortened value.
std::expected<void, std::string> check_no_nul(std::string_view program,
                                              std::span<const std::string> args) {
  auto check = [](std::string_view s) -> std::expected<void, std::string> {
    if (auto pos = s.find('\0'); pos != std::string_view::npos)
      return std::unexpected("nul byte found in provided data at position: " + std::to_string(pos));
    return {};
  };
  if (auto r = check(program); !r) return r;
  for (const auto& a : args)
    if (auto r = check(a); !r) return r;
  return {};
}
}  // namespace
}  // namespace mivra::support

#ifdef _WIN32

#include <windows.h>

#include <thread>
#include <vector>

#include "support/windows_command_line.hpp"

namespace mivra::support {
namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string system_error_text(DWORD err) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0) {
    int len = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr,
                                  nullptr);
    text.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), len, nullptr,
                        nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
  }
  if (buffer) LocalFree(buffer);
  return text + " (os error " + std::to_string(err) + ")";
}


struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Starts the program without a console window. The program is looked up the way the system
// does for a command line (its folder, the system folders, then PATH, ".exe" added).
std::expected<PROCESS_INFORMATION, std::string> start(std::string_view program,
                                                      std::span<const std::string> args,
                                                      STARTUPINFOW* startup, bool inherit,
                                                      DWORD extra_flags) {
  if (auto r = check_no_nul(program, args); !r) return std::unexpected(r.error());
  std::wstring line = widen(windows_command_line(program, args));
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit ? TRUE : FALSE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | extra_flags, nullptr,
                      nullptr, startup, &info))
    return std::unexpected(system_error_text(GetLastError()));
  return info;
}

// A failed wait or exit-code read is an error: the code was never read, so nothing may take it
// for a clean exit.
std::expected<int, std::string> wait_exit_code(const PROCESS_INFORMATION& info) {
  OwnedHandle process(info.hProcess), thread(info.hThread);
  if (WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0)
    return std::unexpected(system_error_text(GetLastError()));
  DWORD code = 0;
  if (!GetExitCodeProcess(info.hProcess, &code))
    return std::unexpected(system_error_text(GetLastError()));
  return static_cast<int>(code);
}

void read_all(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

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
  auto info = start(program, args, &startup, true, 0);
  if (!info) return std::unexpected(info.error());
  out_write.reset();
  err_write.reset();

  ProcessOutput result;
  std::thread errors([&] { read_all(err_read.h, result.err); });
  read_all(out_read.h, result.out);
  errors.join();
  auto code = wait_exit_code(*info);
  if (!code) return std::unexpected(code.error());
  result.exit_code = *code;
  return result;
}

std::expected<int, std::string> run_and_wait(std::string_view program,
                                             std::span<const std::string> args) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  auto info = start(program, args, &startup, false, 0);
  if (!info) return std::unexpected(info.error());
  return wait_exit_code(*info);
}

std::expected<void, std::string> spawn_detached(std::string_view program,
                                                std::span<const std::string> args) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  auto info = start(program, args, &startup, false, 0);
  if (!info) return std::unexpected(info.error());
  CloseHandle(info->hThread);
  CloseHandle(info->hProcess);
  return {};
}

}  // namespace mivra::support

#else  // POSIX

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace mivra::support {
namespace {

std::string system_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}


struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

std::expected<pid_t, std::string> start(std::string_view program, std::span<const std::string> args,
                                        posix_spawn_file_actions_t* actions,
                                        posix_spawnattr_t* attr) {
  if (auto r = check_no_nul(program, args); !r) return std::unexpected(r.error());
  std::string prog(program);
  std::vector<std::string> owned(args.begin(), args.end());
  std::vector<char*> argv;
  argv.push_back(prog.data());
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, prog.c_str(), actions, attr, argv.data(), environ);
  if (err != 0) return std::unexpected(system_error_text(err));
  return pid;
}

// A wait that fails (the child was reaped elsewhere, say) is an error: the status was never
// read, so nothing may take it for a clean exit.
std::expected<int, std::string> wait_exit_code(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::expected<ProcessOutput, std::string> run_and_capture(std::string_view program,
                                                          std::span<const std::string> args) {
  Pipe out, err;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  out.read = fds[0], out.write = fds[1];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  err.read = fds[0], err.write = fds[1];

  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa.actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&fa.actions, err.write, 2);
  auto pid = start(program, args, &fa.actions, nullptr);
  if (!pid) return std::unexpected(pid.error());
  ::close(out.write), out.write = -1;
  ::close(err.write), err.write = -1;

  ProcessOutput result;
  pollfd fds_poll[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  char buffer[65536];
  while (open_streams > 0) {
    if (::poll(fds_poll, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::string text = system_error_text(errno);
      (void)wait_exit_code(*pid);
      return std::unexpected(text);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds_poll[i].fd < 0 || !(fds_poll[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds_poll[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds_poll[i].fd = -1;
        --open_streams;
      }
    }
  }
  auto code = wait_exit_code(*pid);
  if (!code) return std::unexpected(code.error());
  result.exit_code = *code;
  return result;
}

std::expected<int, std::string> run_and_wait(std::string_view program,
                                             std::span<const std::string> args) {
  auto pid = start(program, args, nullptr, nullptr);
  if (!pid) return std::unexpected(pid.error());
  return wait_exit_code(*pid);
}

std::expected<void, std::string> spawn_detached(std::string_view program,
                                                std::span<const std::string> args) {
  SpawnAttr sa;
  // Its own session, so that it is not ended together with this program's process group.
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSID);
  auto pid = start(program, args, nullptr, &sa.attr);
  if (!pid) return std::unexpected(pid.error());
  // Reap it whenever it ends, without making anyone wait for it.
  std::thread([p = *pid] { (void)wait_exit_code(p); }).detach();
  return {};
}

}  // namespace mivra::support

#endif
