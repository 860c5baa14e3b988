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

// True once one of the three signals came while a watch was in place, even where the loop took
// no more work by then (a restart under way).
bool session_end_signalled();

// For a restart, on the thread that is about to replace the program's image with a new one:
// the signals are blocked on this thread from now on, and each one that comes is also left
// pending on it, where it outlasts the replacement. A session's end during a restart is then
// never lost: seen before the replacement (session_end_signalled), the program ends instead;
// come after the last look, it ends the new image at its start.
void hold_session_end_for_restart();

// At the start of the program, before any thread: a session-end signal held through a
// restart ends the program at once, with 0, before anything of it starts; otherwise the
// signals are taken again as at any start.
void end_if_session_ended_during_restart();

}  // namespace mivra::host
