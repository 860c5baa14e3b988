#include "config/scripts/page_scripts.hpp"

#include <array>

namespace mivra::config {
namespace embedded {
// Generated at build time from the .js files beside this one (cmake/page_scripts.cmake).
extern const std::array<std::string_view, 6> kPageScripts;
}  // namespace embedded

std::span<const std::string_view> page_scripts() { return embedded::kPageScripts; }

}  // namespace mivra::config
