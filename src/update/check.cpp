#include "update/update_commands.hpp"

namespace mivra::update {

std::expected<nlohmann::ordered_json, std::string> check_app_update(const host::ApplicationHandle&) {
  return std::unexpected("not available yet");
}

std::expected<void, std::string> install_app_update(const host::ApplicationHandle&) {
  return std::unexpected("not available yet");
}

}  // namespace mivra::update
