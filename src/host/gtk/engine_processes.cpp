#include "host/gtk/engine_processes.hpp"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include "support/numbered_entries.hpp"
#include "support/system_file.hpp"

namespace mivra::host::gtk {
namespace {

// The engine names each of its helper programs WebKit...Process; the system keeps the
// program's name as the process's name.
constexpr std::string_view kEngineName = "WebKit";

// Time the engine gets to end its processes in order, which lets the network process write
// what it holds (cookies, storage) before it goes.
constexpr std::chrono::seconds kOrderlyEnd{5};
// Where /proc/PID/stat holds the parent's id, after the process's name.
constexpr std::size_t kParentField = 1;

void run_context_for(std::chrono::milliseconds pause) {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_usleep(static_cast<gulong>(pause.count()) * 1000);
}

}  // namespace

std::vector<pid_t> engine_processes() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (pid_t pid : support::numbered_entries("/proc")) {
    if (support::process_stat_number(pid, kParentField) != static_cast<unsigned long long>(self))
      continue;
    if (support::read_system_file("/proc/" + std::to_string(pid) + "/comm")
            .starts_with(kEngineName))
      found.push_back(pid);
  }
  return found;
}

void await_engine_processes_end() {
  const auto deadline = std::chrono::steady_clock::now() + kOrderlyEnd;
  while (!engine_processes().empty() && std::chrono::steady_clock::now() < deadline)
    run_context_for(std::chrono::milliseconds(10));
  for (pid_t pid : engine_processes()) {
    ::kill(pid, SIGKILL);
    // The engine's own reaper may take it first; then there is nothing left to wait for.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace mivra::host::gtk
