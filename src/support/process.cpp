/*
 * Looks for a NUL byte in the program name, then in each argument, and stops at the first one
 * found.
 */
#include "support/process.hpp"

namespace mivra::support {

std::expected<void, std::string> check_child_arguments(std::string_view program,
                                                       std::span<const std::string> args) {
  auto check = [](std::string_view s) -> std::expected<void, std::string> {
    // The position counts from zero within its own string: 'a', 'b', NUL gives 2.
    if (auto pos = s.find('\0'); pos != std::string_view::npos)
      return std::unexpected("nul byte found in provided data at position: " + std::to_string(pos));
    return {};
  };
  if (auto r = check(program); !r) return r;
  for (const auto& a : args)
    if (auto r = check(a); !r) return r;
  return {};
}

}  // namespace mivra::support
