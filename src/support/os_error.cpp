/*
 * Formats an errno value through the generic category, whose codes are the POSIX ones.
 */
#include "support/os_error.hpp"

#include <system_error>

namespace mivra::support {

std::string os_error_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace mivra::support
