#pragma once
// Starting child processes: never through a shell, each argument passed as it is. On Windows
// processes start without a console window (CREATE_NO_WINDOW) and the arguments go on the
// command line by the standard quoting rules.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace mivra::support {

struct ProcessOutput {
  int exit_code = -1;  // -1 when ended by a signal; on Windows all 32 bits of the code
  std::string out;     // standard output, raw bytes
  std::string err;     // standard error, raw bytes
};

// Nothing when the program and every argument can reach the child whole; a NUL would cut the
// value short there, so it is refused with its position.
std::expected<void, std::string> check_child_arguments(std::string_view program,
                                                       std::span<const std::string> args);

// Runs the program with no input, waits for its end and collects both output streams. A
// program given with its folder is started from exactly there; a bare name is looked up.
// Failing to start it, or to wait for it and read its exit code, is an error.
std::expected<ProcessOutput, std::string> run_and_capture(std::string_view program,
                                                          std::span<const std::string> args);

// Runs the program with the standard streams left as they are and waits for its exit code (as
// in ProcessOutput).
std::expected<int, std::string> run_and_wait(std::string_view program,
                                             std::span<const std::string> args);

// Starts the program and lets it go: nothing waits for it, and it outlives this process.
std::expected<void, std::string> spawn_detached(std::string_view program,
                                                std::span<const std::string> args);

}  // namespace mivra::support
