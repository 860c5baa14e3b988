#pragma once
// Starting child processes: never through a shell, the program looked up on PATH, each argument
// passed as it is. On Windows processes start without a console window (CREATE_NO_WINDOW) and
// the arguments go on the command line by the standard quoting rules.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace mivra::support {

struct ProcessOutput {
  int exit_code = -1;  // -1 when ended by a signal
  std::string out;     // standard output, raw bytes
  std::string err;     // standard error, raw bytes
};

// Runs the program with no input, waits for its end and collects both output streams.
std::expected<ProcessOutput, std::string> run_and_capture(std::string_view program,
                                                          std::span<const std::string> args);

// Runs the program with the standard streams left as they are and waits for its exit code.
std::expected<int, std::string> run_and_wait(std::string_view program,
                                             std::span<const std::string> args);

// Starts the program and lets it go: nothing waits for it, and it outlives this process.
std::expected<void, std::string> spawn_detached(std::string_view program,
                                                std::span<const std::string> args);

}  // namespace mivra::support
