#include "config/scripts/page_scripts.hpp"

namespace mivra::config {

std::span<const std::string_view> page_scripts() { return {}; }

}  // namespace mivra::config
