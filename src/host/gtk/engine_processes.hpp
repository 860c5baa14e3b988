#pragma once
// The web engine's helper processes (its web and network processes), which it starts as
// children of this program and reaps on a thread of its own while the program runs.
#include <sys/types.h>

#include <vector>

namespace mivra::host::gtk {

// This program's children that run the engine's helper programs, those already ended but not
// yet reaped included.
std::vector<pid_t> engine_processes();

// Waits until the engine has ended and reaped every helper process, running the loop's
// context meanwhile: the engine ends them from there once its web views and context are gone.
// What is still there after a while is killed and reaped here. Loop thread.
void await_engine_processes_end();

}  // namespace mivra::host::gtk
