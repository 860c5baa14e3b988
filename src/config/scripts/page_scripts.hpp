#pragma once
// The page-side scripts that every document of both windows runs at its start, in order.
#include <span>
#include <string_view>

namespace mivra::config {

std::span<const std::string_view> page_scripts();

}  // namespace mivra::config
