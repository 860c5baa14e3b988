#pragma once
// The update manifest that the endpoint answers, the endpoint template, and the rules that
// turn a manifest into an available update.
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/rfc3339.hpp"
#include "support/semver.hpp"
#include "support/url.hpp"

namespace mivra::host::facilities::updater {

struct PlatformEntry {
  support::Url url;
  std::string signature;
};

struct UpdateManifest {
  support::SemVer version;
  std::optional<std::string> notes;
  std::optional<support::OffsetDateTime> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  // The top-level "url" and "signature", which serve every platform when "platforms" is absent.
  std::optional<PlatformEntry> everywhere;
  nlohmann::json raw;
};

// Reads a manifest; the error says which member is wrong.
std::expected<UpdateManifest, std::string> read_update_manifest(const nlohmann::json& json);

// The platform keys of this program, most specific first.
std::vector<std::string> platform_keys();

// The entry for the first key that the manifest serves, or the error that lists the keys.
std::expected<PlatformEntry, std::string> find_platform_entry(const UpdateManifest& manifest,
                                                              std::span<const std::string> keys);

// Fills an endpoint template (both the literal and the percent-encoded brace forms).
std::string fill_endpoint_template(std::string_view text, const support::SemVer& current);

}  // namespace mivra::host::facilities::updater
