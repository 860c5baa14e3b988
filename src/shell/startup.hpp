#pragma once
// Start-up: registers the facilities and handlers, builds the application context on a
// thread of its own, hands both to the host and runs the event loop until the program ends.
#include <cstddef>
#include <functional>
#include <memory>

#include "config/context.hpp"
#include "host/app.hpp"

namespace mivra::shell {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
inline constexpr int kStartFailureExitCode = 101;

// Points where a caller can replace one piece of start-up; the program uses the defaults.
struct StartSeams {
  std::function<config::ApplicationContext(const host::assets::AssetTable&)> create_context;
  std::size_t context_stack_size = kContextStackSize;
  // Told the stack size that the context thread really got.
  std::function<void(std::size_t)> observe_context_stack;
  std::function<std::unique_ptr<host::Backend>()> make_backend;
  host::SetupStep setup;  // replaces setup_app
  // Runs on the loop's thread right after the setup step (tests drive the program from here).
  std::function<void(const host::ApplicationHandle&)> after_setup;
};

// The builder with every facility and handler of the program, in start-up order.
host::AppBuilder make_builder(const StartSeams& seams = {});

// Does not return: the process ends with the exit code of whatever ends it.
[[noreturn]] void run(const StartSeams& seams = {});

}  // namespace mivra::shell
