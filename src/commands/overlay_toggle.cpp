#include "commands/overlay_toggle.hpp"

namespace mivra::commands {

std::expected<bool, std::string> toggle_overlay(const host::ApplicationHandle&) {
  return std::unexpected("not available yet");
}

std::expected<bool, std::string> register_overlay_shortcut(const host::ApplicationHandle&,
                                                           std::string_view) {
  return std::unexpected("not available yet");
}

}  // namespace mivra::commands
