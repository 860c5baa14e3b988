/*
 * Turns the JSON that an update endpoint sends into a checked UpdateManifest, and builds the
 * strings used to ask for it and search it. Reading stops at the first wrong member and returns
 * its message, so a manifest that comes back has passed every check. The result holds either a
 * platform map or one entry for all platforms, and find_platform_entry relies on that split. The
 * same target constants feed the lookup keys and the endpoint template, and no state outlives a
 * call.
 */
#include "host/facilities/updater/manifest.hpp"

#include <algorithm>

namespace mivra::host::facilities::updater {
namespace {

// These three values form both the keys looked up in a manifest and the text put into the
// endpoint, so changing one changes the request and the match together.
constexpr std::string_view kTarget = "windows";
constexpr std::string_view kArch = "x86_64";
constexpr std::string_view kBundleType = "nsis";

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again. An empty search text would match forever, so callers must pass a non-empty
// one.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The version's text with controls, "+" and bytes above 0x7F percent-encoded.
std::string encode_version(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: as a negative char, a value above 0x7F would give a wrong index
  // into the hex digits. For "+" (0x2B) the two halves are 2 and 11, so "1.2.0+5" becomes
  // "1.2.0%2B5".
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '+' || c > 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string type_error(std::string_view key, std::string_view expected) {
  return "invalid type for `" + std::string(key) + "`: expected " + std::string(expected);
}

// A member that is absent or null counts as absent.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::expected<PlatformEntry, std::string> read_entry(const nlohmann::json& json,
                                                     std::string_view where) {
  const auto* url = member(json, "url");
  if (!url) return std::unexpected("missing field `url` in " + std::string(where));
  if (!url->is_string()) return std::unexpected(type_error("url", "a string"));
  auto parsed = support::parse_url(url->get<std::string>());
  if (!parsed) return std::unexpected("invalid value for `url`: " + parsed.error());
  const auto* signature = member(json, "signature");
  if (!signature) return std::unexpected("missing field `signature` in " + std::string(where));
  if (!signature->is_string()) return std::unexpected(type_error("signature", "a string"));
  return PlatformEntry{std::move(*parsed), signature->get<std::string>()};
}

}  // namespace

std::expected<UpdateManifest, std::string> read_update_manifest(const nlohmann::json& json) {
  if (!json.is_object()) return std::unexpected("invalid type: expected a JSON object");
  UpdateManifest m;
  // The document is kept whole, including members that this reader does not look at.
  m.raw = json;

  // "name" is the version under another key; a manifest may carry only one of the two, and a
  // null member is carried all the same.
  if (json.contains("version") && json.contains("name"))
    return std::unexpected("duplicate field `version`");
  // At most one of the two keys is present here, so the fallback cannot hide a conflict.
  const auto* version = member(json, "version");
  if (!version) version = member(json, "name");
  if (!version) return std::unexpected("missing field `version`");
  if (!version->is_string()) return std::unexpected(type_error("version", "a string"));
  std::string_view text = version->get_ref<const std::string&>();
  // Strips each leading "v", so "v1.2.3" is parsed as "1.2.3". For text that is empty or nothing
  // but "v", the search gives npos; the min turns that into the full length, because removing more
  // than the view holds is undefined.
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  auto parsed = support::parse_semver(text);
  if (!parsed) return std::unexpected("invalid value for `version`: " + parsed.error());
  m.version = std::move(*parsed);

  if (const auto* notes = member(json, "notes")) {
    if (!notes->is_string()) return std::unexpected(type_error("notes", "a string"));
    m.notes = notes->get<std::string>();
  }
  if (const auto* date = member(json, "pub_date")) {
    if (!date->is_string()) return std::unexpected(type_error("pub_date", "a string"));
    auto when = support::parse_rfc3339(date->get_ref<const std::string&>());
    if (!when) return std::unexpected("invalid value for `pub_date`: " + when.error());
    m.pub_date = *when;
  }
  if (const auto* platforms = member(json, "platforms")) {
    if (!platforms->is_object()) return std::unexpected(type_error("platforms", "an object"));
    // The map is set before the loop so that an empty "platforms" object still counts as present.
    // The lookup then fails instead of using a top-level entry.
    m.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object()) return std::unexpected(type_error("platforms." + key, "an object"));
      auto entry = read_entry(value, "`platforms." + key + "`");
      // One malformed entry rejects the whole manifest, even when it belongs to another platform.
      if (!entry) return std::unexpected(entry.error());
      m.platforms->emplace(key, std::move(*entry));
    }
  } else {
    // These two checks run ahead of read_entry to give absent top-level members their own message.
    // What is left for read_entry to refuse is a wrong type or a bad URL.
    if (!member(json, "url"))
      return std::unexpected("the `url` field was not set on the updater response");
    if (!member(json, "signature"))
      return std::unexpected("the `signature` field was not set on the updater response");
    auto entry = read_entry(json, "the update manifest");
    if (!entry) return std::unexpected(entry.error());
    m.everywhere = std::move(*entry);
  }
  return m;
}

// Gives "windows-x86_64-nsis" and then "windows-x86_64". The order matters, since the lookup takes
// the first key that hits.
std::vector<std::string> platform_keys() {
  std::string os_arch = std::string(kTarget) + "-" + std::string(kArch);
  return {os_arch + "-" + std::string(kBundleType), os_arch};
}

std::expected<PlatformEntry, std::string> find_platform_entry(const UpdateManifest& manifest,
                                                              std::span<const std::string> keys) {
  // A manifest with a platform map is answered from that map alone; a miss there is an error. The
  // shared entry also needs at least one key, so an empty key list fails in both cases.
  if (manifest.platforms) {
    for (const auto& key : keys)
      if (auto it = manifest.platforms->find(key); it != manifest.platforms->end())
        return it->second;
  } else if (manifest.everywhere && !keys.empty()) {
    return *manifest.everywhere;
  }
  std::string list = "[";
  // Builds a quoted list such as ["windows-x86_64-nsis", "windows-x86_64"], with the comma placed
  // before each item but the first.
  for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
  list += "]";
  return std::unexpected("None of the fallback platforms `" + list +
                         "` were found in the response `platforms` object");
}

std::string fill_endpoint_template(std::string_view text, const support::SemVer& current) {
  const std::string version = encode_version(current.to_string());
  std::string out(text);
  // The version goes in encoded, since a bare "+" in a query is commonly read as a space. Matching
  // is exact, so "%7b" in lower case and unknown placeholders stay as they are.
  replace_all(out, "%7B%7Bcurrent_version%7D%7D", version);
  replace_all(out, "%7B%7Btarget%7D%7D", kTarget);
  replace_all(out, "%7B%7Barch%7D%7D", kArch);
  replace_all(out, "%7B%7Bbundle_type%7D%7D", kBundleType);
  replace_all(out, "{{current_version}}", version);
  replace_all(out, "{{target}}", kTarget);
  replace_all(out, "{{arch}}", kArch);
  replace_all(out, "{{bundle_type}}", kBundleType);
  return out;
}

}  // namespace mivra::host::facilities::updater
