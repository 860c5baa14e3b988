#include "shell/startup.hpp"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "host/facilities/global_shortcut/global_shortcut.hpp"
#include "host/facilities/opener/opener.hpp"
#include "host/facilities/process/process.hpp"
#include "host/facilities/updater/updater.hpp"
#include "host/headless/headless_backend.hpp"
#include "shell/handlers.hpp"

namespace mivra::shell {
namespace {

// The system keeps only the low eight bits of an exit code: 256 or 512 would read as 0, a
// success, and -1 as 255 only by chance. A code outside 0 to 255 ends the program as 255.
constexpr int carried_exit_code(int code) { return code >= 0 && code <= 255 ? code : 255; }

[[noreturn]] void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(carried_exit_code(code));
}

[[noreturn]] void fail_start(const std::string& message) {
  std::cerr << message << std::endl;
  end_process(kStartFailureExitCode);
}

struct ContextThread {
  host::assets::AssetTable assets;
  const StartSeams* seams = nullptr;
  std::optional<config::ApplicationContext> result;
  std::string panic;
};

std::size_t own_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

void* context_thread_body(void* raw) {
  auto* job = static_cast<ContextThread*>(raw);
  pthread_setname_np(pthread_self(), "gen-app-context");
  if (job->seams->observe_context_stack) job->seams->observe_context_stack(own_stack_size());
  try {
    job->result = job->seams->create_context ? job->seams->create_context(job->assets)
                                             : config::create_context(job->assets);
  } catch (const std::bad_alloc&) {
    // Out of memory is not a failure of the program's constants: end at once, as the
    // runtime would for any other allocation.
    std::fputs("memory allocation failed while creating the application context\n", stderr);
    std::abort();
  } catch (const std::exception& e) {
    job->panic = e.what();
  } catch (...) {
    job->panic = "unknown failure";
  }
  return nullptr;
}

// The context is built on a thread of its own while the main thread opens the display and
// the web engine, which takes far longer; start-up then waits for it.
class ContextBuild {
 public:
  explicit ContextBuild(const StartSeams& seams)
      : job_{host::assets::static_asset_table(), &seams, std::nullopt, {}} {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int err = pthread_attr_setstacksize(&attr, seams.context_stack_size);
    if (err == 0) err = pthread_create(&thread_, &attr, context_thread_body, &job_);
    pthread_attr_destroy(&attr);
    if (err != 0)
      fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  }
  ContextBuild(const ContextBuild&) = delete;
  ContextBuild& operator=(const ContextBuild&) = delete;

  config::ApplicationContext join() {
    pthread_join(thread_, nullptr);
    if (!job_.result) {
      std::cerr << "thread 'gen-app-context' panicked while creating the generated application "
                   "context: "
                << job_.panic << std::endl;
      end_process(kStartFailureExitCode);
    }
    return std::move(*job_.result);
  }

 private:
  ContextThread job_;
  pthread_t thread_{};
};

}  // namespace

host::AppBuilder make_builder(const StartSeams& seams) {
  host::AppBuilder builder;
  builder.register_facility(std::make_unique<host::facilities::OpenerFacility>());
  builder.register_facility(std::make_unique<host::facilities::ProcessFacility>());
  builder.register_facility(std::make_unique<host::facilities::updater::UpdaterFacility>());
  builder.register_facility(
      std::make_unique<host::facilities::global_shortcut::GlobalShortcutFacility>(
          handle_overlay_shortcut));
  builder.set_command_handler(dispatch_command);
  builder.set_setup(
      [seams](const host::ApplicationHandle& app) -> std::expected<void, std::string> {
        auto done = seams.setup ? seams.setup(app) : setup_app(app);
        if (done && seams.after_setup) seams.after_setup(app);
        // Building the context read the program's constants into many short-lived values;
        // what they took goes back to the system here rather than staying with the process
        // for its life. The windows' pages are already asked for and their web processes
        // start meanwhile, so the start does not wait for this.
        malloc_trim(0);
        return done;
      });
  builder.add_window_event_listener(handle_window_event);
  return builder;
}

void run(const StartSeams& seams) {
  host::AppBuilder builder = make_builder(seams);
  ContextBuild building(seams);
  std::unique_ptr<host::Backend> backend =
      seams.make_backend ? seams.make_backend()
                         : std::make_unique<host::headless::HeadlessBackend>();
  config::ApplicationContext context = building.join();
  auto app = std::move(builder).build(std::move(context), std::move(backend));
  if (!app) fail_start("error while running application: " + app.error());
  end_process(app->run());
}

}  // namespace mivra::shell
