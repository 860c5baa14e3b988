#pragma once
// The end of the user's session. On Linux it comes as SIGTERM (logout, shutdown, a service
// manager), SIGINT (Ctrl+C in a terminal) or SIGHUP (the terminal went away); each is taken as
// the system's quit message: the event loop ends in order and the program exits with 0,
// instead of the process dying where it stands.
#include <functional>
#include <thread>

namespace mivra::host {

class SessionEndWatch {
 public:
  // From now on each of the three signals calls on_end, once, on a thread of the watch's own
  // (never inside the signal handler). After the first, the signals act as before the watch
  // again, so that a second one still ends a program whose loop no longer turns.
  explicit SessionEndWatch(std::function<void()> on_end);
  // Puts the signals back as they were. One watch at a time.
  ~SessionEndWatch();
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;

 private:
  std::function<void()> on_end_;
  int read_fd_ = -1;
  std::thread thread_;
};

}  // namespace mivra::host
