#pragma once
// How a failure of the operating system reads in the program's answers.
#include <string>

namespace mivra::support {

// The system's message for an errno value, then the value: "{} (os error {})".
std::string os_error_text(int code);

}  // namespace mivra::support
