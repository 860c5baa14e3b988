#pragma once
// The application context: everything the host needs before any window exists, built once
// at start from constants and owned by the host for the rest of the run.
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "config/permissions/authority.hpp"
#include "config/settings.hpp"
#include "host/assets/asset_table.hpp"

namespace mivra::config {

// A constant of the program that fails to parse is a fault of the program itself.
struct ContextPanic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ApplicationContext {
  EmbeddedConfiguration configuration;
  PackageInformation package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<host::assets::DefaultWindowIcon> default_window_icon;
  std::optional<host::assets::DefaultWindowIcon> tray_icon;
  PermissionAuthority authority;
  host::assets::AssetTable assets;
  std::optional<std::vector<std::string_view>> page_scripts;
};

// The constant texts that the builder parses; a test can hand in broken ones.
struct ContextConstants {
  std::string_view dev_url = "http://localhost:3000/";
  std::string_view version = "1.0.0";
};

// Builds the context. Throws ContextPanic when a constant does not parse.
ApplicationContext create_context(const host::assets::AssetTable& assets,
                                  const ContextConstants& constants = {});

// The updater's settings object: "endpoints" then "pubkey".
nlohmann::ordered_json updater_settings();

}  // namespace mivra::config
