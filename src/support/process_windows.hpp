#pragma once
// The wait for a Windows child process, on its own so that the failures of the wait can be
// shown with real handles.
#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>

namespace mivra::support {

// Waits without a time limit until the process has ended and reads its exit code. Either
// step failing (a handle without the rights for it, say) is the system's error text.
std::expected<std::uint32_t, std::string> wait_for_exit(HANDLE process);

}  // namespace mivra::support
