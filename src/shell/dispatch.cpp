#include "shell/handlers.hpp"

namespace mivra::shell {

bool dispatch_command(host::CommandCall&) { return false; }

}  // namespace mivra::shell
