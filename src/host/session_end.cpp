#include "host/session_end.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace mivra::host {

namespace {

constexpr std::array kSessionEndSignals{SIGTERM, SIGINT, SIGHUP};

// What the handler may touch: a pipe's write end, read by the watch's thread. Writing to a
// pipe is one of the few things that a signal handler can safely do.
std::atomic<int> signal_pipe{-1};
std::array<struct sigaction, kSessionEndSignals.size()> before_watch{};
std::atomic<bool> signalled{false};
// The thread that holds the signals through a restart, or 0.
std::atomic<pid_t> holder{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

sigset_t session_end_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kSessionEndSignals) sigaddset(&set, signo);
  return set;
}

extern "C" void on_session_end_signal(int signo) {
  const int saved = errno;
  signalled = true;
  if (pid_t thread = holder.load(); thread > 0) ::tgkill(::getpid(), thread, signo);
  if (int fd = signal_pipe.load(); fd >= 0) {
    const auto byte = static_cast<unsigned char>(signo);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

void put_signals_back() {
  for (std::size_t i = 0; i < kSessionEndSignals.size(); ++i)
    ::sigaction(kSessionEndSignals[i], &before_watch[i], nullptr);
}

}  // namespace

bool session_end_signalled() { return signalled; }

void hold_session_end_for_restart() {
  const sigset_t set = session_end_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  holder = ::gettid();
}

void end_if_session_ended_during_restart() {
  const sigset_t set = session_end_set();
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  for (int signo : kSessionEndSignals)
    if (sigismember(&pending, signo)) ::_exit(0);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

SessionEndWatch::SessionEndWatch(std::function<void()> on_end) : on_end_(std::move(on_end)) {
  int fds[2];
  // Without the pipe the signals keep the system's own meaning; nothing else is lost.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);  // the handler must never wait
  read_fd_ = fds[0];
  signal_pipe = fds[1];
  struct sigaction action{};
  action.sa_handler = on_session_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the program's own system calls go on undisturbed
  for (std::size_t i = 0; i < kSessionEndSignals.size(); ++i)
    ::sigaction(kSessionEndSignals[i], &action, &before_watch[i]);
  thread_ = std::thread([this] {
    unsigned char signo = 0;
    ssize_t n = 0;
    do {
      n = ::read(read_fd_, &signo, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || signo == 0) return;  // the watch ends
    put_signals_back();
    on_end_();
  });
}

SessionEndWatch::~SessionEndWatch() {
  if (read_fd_ < 0) return;
  put_signals_back();
  const int write_fd = signal_pipe.exchange(-1);
  const unsigned char stop = 0;
  (void)!::write(write_fd, &stop, 1);
  thread_.join();
  ::close(write_fd);
  ::close(read_fd_);
}

}  // namespace mivra::host
