// Child processes on POSIX systems: posix_spawnp, so the program is looked up on PATH and no
// shell reads the arguments.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "support/os_error.hpp"
#include "support/process.hpp"

extern char** environ;

namespace mivra::support {
namespace {

// Owns both ends of a pipe. An end closed by hand must be set to -1, or the destructor would close
// that number again, perhaps after it was given to another file.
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

// Checks the arguments, builds argv and returns the child's pid. The caller must then wait for
// that pid, or the ended child stays behind as a zombie. Null for actions or attr means the
// defaults.
std::expected<pid_t, std::string> start(std::string_view program, std::span<const std::string> args,
                                        posix_spawn_file_actions_t* actions,
                                        posix_spawnattr_t* attr) {
  if (auto r = check_child_arguments(program, args); !r) return std::unexpected(r.error());
  std::string prog(program);
  // argv needs writable, NUL-terminated strings, which the view and the const arguments do not
  // offer. The copies must stay unchanged once their pointers are taken.
  std::vector<std::string> owned(args.begin(), args.end());
  std::vector<char*> argv;
  argv.push_back(prog.data());
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The error comes back as the return value, not through errno.
  int err = posix_spawnp(&pid, prog.c_str(), actions, attr, argv.data(), environ);
  if (err != 0) return std::unexpected(os_error_text(err));
  return pid;
}

// A wait that fails (the child was reaped elsewhere, say) is an error: the status was never
// read, so nothing may take it for a clean exit.
std::expected<int, std::string> wait_exit_code(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR waits again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::expected<ProcessOutput, std::string> run_and_capture(std::string_view program,
                                                          std::span<const std::string> args) {
  Pipe out, err;
  int fds[2];
  // O_CLOEXEC keeps these ends out of the started program: a write end left open there would hold
  // back the end of the stream. The copies that dup2 puts on 1 and 2 do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  out.read = fds[0], out.write = fds[1];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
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
  // Both pipes are watched together. Reading one to its end first could leave the child blocked on
  // the other once that is full, and neither side would go on.
  pollfd fds_poll[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  char buffer[65536];
  while (open_streams > 0) {
    if (::poll(fds_poll, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Taken before the wait, which can change errno.
      std::string text = os_error_text(errno);
      (void)wait_exit_code(*pid);
      return std::unexpected(text);
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too: a closed pipe may report it without POLLIN, and the read that returns
      // 0 is what marks the end.
      if (fds_poll[i].fd < 0 || !(fds_poll[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds_poll[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores a negative descriptor; the real one stays with its Pipe, which closes it.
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
