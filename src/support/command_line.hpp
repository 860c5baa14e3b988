#pragma once
// The running program's own command line, as the process was started with it.
#include <string>
#include <vector>

namespace mivra::support {

// Every argument, the program's path first.
std::vector<std::string> own_command_line();

}  // namespace mivra::support
