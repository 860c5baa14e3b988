#include "update/update_commands.hpp"

namespace mivra::update {

std::expected<std::string, std::string> apply_in_place_update(const host::ApplicationHandle&,
                                                              const std::string&) {
  return std::unexpected("not available yet");
}

std::expected<std::string, std::string> download_and_launch_installer(
    const host::ApplicationHandle& app, const std::string& url) {
  return apply_in_place_update(app, url);
}

}  // namespace mivra::update
