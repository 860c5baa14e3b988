// Runs the program's real start-up with one piece replaced, chosen by the first argument, so
// that tests can watch a whole process start and end.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/facilities/updater/http.hpp"
#include "host/headless/headless_backend.hpp"
#include "shell/startup.hpp"

using namespace mivra;

namespace {

// The thread is detached and outlives this call, so the handle is captured by copy; a reference
// could dangle by the time the exit is requested.
void exit_from_other_thread(const host::ApplicationHandle& app) {
  std::thread([app] { app.exit_application(0); }).detach();
}

// Which of the update stack's libraries this process has mapped.
std::string update_libraries_mapped() {
  // Linux lists the files mapped into the process here by path, so a loaded shared library shows
  // up by its file name.
  std::ifstream maps("/proc/self/maps");
  std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  std::string found;
  // The slash ties a match to the start of a file name, and name + 1 drops it from the report. The
  // order is that of this list, whatever the load order.
  for (const char* name : {"/libcurl", "/libsodium", "/libzip"})
    if (text.find(name) != std::string::npos)
      found += std::string(found.empty() ? "" : " ") + (name + 1);
  return found.empty() ? "none" : found;
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the mode is empty, matches no branch and ends with code 2.
  std::string mode = argc > 1 ? argv[1] : "";
  shell::StartSeams seams;
  if (mode == "panic") {
    seams.create_context = [](const host::assets::AssetTable& assets) {
      return config::create_context(assets, {.dev_url = "not a url"});
    };
  } else if (mode == "no-stack") {
    seams.context_stack_size = std::size_t{1} << 46;  // far more than the machine can map
  } else if (mode == "stack") {
    seams.observe_context_stack = [](std::size_t size) { std::printf("stack %zu\n", size); };
    // Setup still completes in this mode, so something has to end the loop or the process would
    // keep running.
    seams.after_setup = exit_from_other_thread;
  } else if (mode == "setup-fail") {
    seams.setup = [](const host::ApplicationHandle&) -> std::expected<void, std::string> {
      return std::unexpected("tray icon could not be created");
    };
  } else if (mode == "normal") {
    seams.after_setup = [](const host::ApplicationHandle& app) {
      // A window that exists but whose visibility cannot be read is reported as "hidden" too; the
      // bool is taken out only after the query succeeded.
      auto visible = [&](const char* label) {
        auto w = app.get_window(label);
        if (!w) return std::string("missing");
        auto v = host::send_window_op(*w, host::WindowOp::is_visible());
        return std::string(v && std::get<bool>(*v) ? "visible" : "hidden");
      };
      std::printf("setup main=%s overlay=%s\n", visible("main").c_str(),
                  visible("overlay").c_str());
      exit_from_other_thread(app);
    };
  } else if (mode == "update-stack") {
    seams.after_setup = [](const host::ApplicationHandle& app) {
      // Taken before the first update call, so that the second listing shows what that call
      // loaded.
      std::printf("at start: %s\n", update_libraries_mapped().c_str());
      try {
        // Throws when the update module cannot be opened; catching it lets the program go on to a
        // normal exit.
        std::printf("%s\n", host::facilities::updater::status_text(404).c_str());
      } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
      }
      std::printf("after: %s\n", update_libraries_mapped().c_str());
      exit_from_other_thread(app);
    };
  } else if (mode.starts_with("exit=")) {
    // A page's exit with the code after "=".
    int code = std::stoi(mode.substr(5));
    seams.after_setup = [code](const host::ApplicationHandle& app) {
      std::thread([app, code] { app.exit_application(code); }).detach();
    };
  } else if (mode.starts_with("raise-")) {
    // The session ends while the program is still starting: the loop ends as it begins.
    static const std::map<std::string, int> signals{
        {"raise-SIGTERM", SIGTERM}, {"raise-SIGINT", SIGINT}, {"raise-SIGHUP", SIGHUP}};
    int signo = signals.contains(mode) ? signals.at(mode) : 0;
    seams.after_setup = [signo](const host::ApplicationHandle&) {
      std::printf("setup\n");
      // Standard output is buffered when it goes to a pipe, so the line is pushed out before the
      // signal can end the process.
      std::fflush(stdout);
      std::raise(signo);
    };
  } else {
    std::fprintf(stderr, "unknown mode\n");
    return 2;
  }
  shell::run(seams);
}
