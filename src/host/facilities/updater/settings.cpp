/*
 * Turns the updater's JSON object into an UpdaterSettings value, or into one error text for the
 * first fault met. Endpoints are parsed into URLs and the install mode into an enum, so later code
 * works with checked types and not with raw JSON. Unknown keys are ignored.
 */
#include "host/facilities/updater/settings.hpp"

namespace mivra::host::facilities::updater {
namespace {

std::string setting_error(std::string_view text) {
  return "invalid updater settings: " + std::string(text);
}

std::expected<InstallMode, std::string> read_install_mode(const nlohmann::ordered_json& value) {
  // The comparison is exact and case-sensitive, and a value that is not a string matches none of
  // the three names, so it ends in the same error.
  if (value == "passive") return InstallMode::Passive;
  if (value == "quiet") return InstallMode::Quiet;
  if (value == "basicUi") return InstallMode::BasicUi;
  return std::unexpected(setting_error("unknown `windows.installMode` " + value.dump() +
                                       ", expected one of `basicUi`, `quiet`, `passive`"));
}

}  // namespace

std::expected<UpdaterSettings, std::string> read_updater_settings(
    const nlohmann::ordered_json& json) {
  if (!json.is_object()) return std::unexpected(setting_error("expected a JSON object"));
  UpdaterSettings settings;

  // A missing or null list passes here and leaves `endpoints` empty; UpdaterFacility::updater is
  // what refuses an empty list.
  if (auto it = json.find("endpoints"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(setting_error("`endpoints` must be an array"));
    for (const auto& item : *it) {
      if (!item.is_string())
        return std::unexpected(setting_error("every endpoint must be a string"));
      auto url = support::parse_url(item.get<std::string>());
      if (!url)
        return std::unexpected(setting_error("endpoint " + item.dump() + ": " + url.error()));
      if (url->scheme != "https")
        return std::unexpected(
            "The configured updater endpoint must use a secure protocol like `https`.");
      settings.endpoints.push_back(std::move(*url));
    }
  }

  // The only key that must be present. Its text is stored undecoded, so a malformed key does not
  // show up here.
  auto pubkey = json.find("pubkey");
  if (pubkey == json.end() || !pubkey->is_string())
    return std::unexpected(setting_error("`pubkey` must be a string"));
  settings.pubkey = pubkey->get<std::string>();

  if (auto windows = json.find("windows"); windows != json.end() && !windows->is_null()) {
    if (!windows->is_object()) return std::unexpected(setting_error("`windows` must be an object"));
    // Unlike `windows` itself, a null `installMode` is not skipped: it is reported as unknown mode
    // `null`. An absent one keeps Passive.
    if (auto mode = windows->find("installMode"); mode != windows->end()) {
      auto read = read_install_mode(*mode);
      if (!read) return std::unexpected(read.error());
      settings.install_mode = *read;
    }
    if (auto args = windows->find("installerArgs"); args != windows->end()) {
      if (!args->is_array())
        return std::unexpected(setting_error("`windows.installerArgs` must be an array"));
      for (const auto& arg : *args) {
        if (!arg.is_string())
          return std::unexpected(setting_error("every installer argument must be a string"));
        settings.installer_args.push_back(arg.get<std::string>());
      }
    }
  }
  return settings;
}

}  // namespace mivra::host::facilities::updater
