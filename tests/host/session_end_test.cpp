#include "host/session_end.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace mivra::host {
namespace {

// Runs `body` in a child process of its own (signals and their masks are the whole process's
// business) and gives back its exit code, or -1 when a signal ended it.
int in_child(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool blocked_here(int signo) {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signo);
}

bool pending(int signo) {
  sigset_t set;
  ::sigpending(&set);
  return sigismember(&set, signo);
}

TEST(SessionEnd, DuringARestartTheSignalIsSeenAndHeldOnTheRestartingThread) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo);
    EXPECT_EQ(in_child([signo] {
                // The loop no longer takes the quit: the watch's own call does nothing.
                SessionEndWatch watch([] {});
                hold_session_end_for_restart();
                if (!blocked_here(signo)) return 2;
                // From another thread, as any thread of the program may take it.
                std::thread([signo] { ::kill(::getpid(), signo); }).join();
                for (int i = 0; i < 200 && !(session_end_signalled() && pending(signo)); ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return session_end_signalled() && pending(signo) ? 0 : 3;
              }),
              0);
  }
}

TEST(SessionEnd, ANewImageWithAHeldSignalEndsAtOnceWithZero) {
  EXPECT_EQ(in_child([] {
              sigset_t set;
              sigemptyset(&set);
              sigaddset(&set, SIGHUP);
              ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
              ::raise(SIGHUP);
              end_if_session_ended_during_restart();
              return 3;  // it went on
            }),
            0);
}

TEST(SessionEnd, ANewImageWithoutOneTakesTheSignalsAgain) {
  EXPECT_EQ(in_child([] {
              sigset_t set;
              sigemptyset(&set);
              for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signo);
              ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
              end_if_session_ended_during_restart();
              if (blocked_here(SIGTERM) || blocked_here(SIGINT) || blocked_here(SIGHUP)) return 4;
              if (session_end_signalled()) return 5;
              return 7;
            }),
            7);
}

}  // namespace
}  // namespace mivra::host
