#pragma once
// The updater's settings, read from the application's plugin settings under "updater".
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/facilities/updater/installer_parameters.hpp"
#include "support/url.hpp"

namespace mivra::host::facilities::updater {

struct UpdaterSettings {
  // Endpoint templates as parsed URLs; "{{name}}" pieces are filled in before each request.
  std::vector<support::Url> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
};

// Reads the settings object. Endpoints must be HTTPS: a manifest over plain HTTP could be
// altered on the way to announce any release.
std::expected<UpdaterSettings, std::string> read_updater_settings(
    const nlohmann::ordered_json& settings);

}  // namespace mivra::host::facilities::updater
