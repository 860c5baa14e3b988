#pragma once
// The configuration records besides the window definitions: identity, security, build,
// bundle and plugin settings, and the package information.
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/window_definition.hpp"
#include "support/semver.hpp"
#include "support/url.hpp"

namespace mivra::config {

struct PackageInformation {
  std::string name;
  support::SemVer version;
  std::string version_text;  // `version` written out once, as the pages ask for it
  std::string authors;
  std::string description;
  std::string crate_name;  // the internal package name
};

inline constexpr const char* kPlaceholderDescription = "A Mivra host application";

// Asset protocol: which files a page could read through it (none here, and it is off).
struct AssetProtocolSettings {
  std::vector<std::filesystem::path> scope;
  bool enabled = false;
};

struct IsolationPattern {
  std::filesystem::path dir;
};
// "brownfield": pages call the host directly.
struct BrownfieldPattern {};
using SecurityPattern = std::variant<BrownfieldPattern, IsolationPattern>;

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::optional<std::unordered_map<std::string, std::string>> headers;
  std::vector<std::string> capabilities;
  std::variant<bool, std::vector<std::string>> dangerous_disable_asset_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  SecurityPattern pattern = BrownfieldPattern{};
  bool freeze_prototype = false;
};

struct TraySettings {
  std::filesystem::path icon_path;
};

struct ApplicationSettings {
  SecuritySettings security;
  std::vector<WindowDefinition> windows;
  std::optional<TraySettings> tray_icon;
  bool with_global_interface = true;
  bool macos_private_api = false;
  bool enable_gtk_app_id = false;
};

using FrontendDist =
    std::variant<support::Url, std::filesystem::path, std::vector<std::filesystem::path>>;

struct BuildSettings {
  std::vector<std::filesystem::path> additional_watch_folders;
  std::optional<support::Url> dev_url;
  std::optional<std::vector<std::string>> features;
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<FrontendDist> frontend_dist;
  bool remove_unused_commands = false;
};

// How the Windows web engine is found. Only the fixed-runtime mode carries a folder.
struct WebviewInstallMode {
  enum class Kind { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip };
  Kind kind = Kind::DownloadBootstrapper;
  std::optional<std::filesystem::path> fixed_runtime_path;
};

struct WindowsBundle {
  WebviewInstallMode webview_install_mode;
};

struct MacosBundle {
  std::string minimum_system_version = "10.13";
};
struct IosBundle {
  std::string minimum_system_version = "14.0";
};

struct BundleSettings {
  bool active = false;
  std::vector<std::string> icon;
  std::optional<std::string> publisher, homepage, copyright, license, category;
  std::optional<std::string> short_description, long_description;
  std::optional<std::vector<std::string>> resources, external_bin, file_associations;
  WindowsBundle windows;
  MacosBundle macos;
  IosBundle ios;
};

using PluginSettings = std::unordered_map<std::string, nlohmann::ordered_json>;

struct EmbeddedConfiguration {
  ApplicationSettings app;
  BundleSettings bundle;
  std::string identifier;
  BuildSettings build;
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  PluginSettings plugins;
};

}  // namespace mivra::config
