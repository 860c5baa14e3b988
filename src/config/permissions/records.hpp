#pragma once
// The permission data: each facility's catalogue of permissions (and the program's own), and
// the resolved grants that say from which pages and windows each command key may be called.
//
// Maps keep their keys in byte order of the key text. Optional fields are absent, never an
// empty text or list standing in for "absent".
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/acl/label_pattern.hpp"
#include "host/acl/url_pattern.hpp"

namespace mivra::config {

// Byte order: std::string compares its characters as unsigned bytes.
template <class V>
using ByteOrderMap = std::map<std::string, V, std::less<>>;

// Scope values are JSON; objects keep their members in key order.
using ScopeValue = nlohmann::json;

enum class TargetPlatform { MacOS, Windows, Linux, Android, IOS };

struct Permission {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;  // bare command names
  std::vector<std::string> commands_denied;
  std::optional<std::vector<ScopeValue>> scope_allowed;
  std::optional<std::vector<ScopeValue>> scope_denied;
  std::optional<std::vector<TargetPlatform>> platforms;  // absent: every platform
  bool operator==(const Permission&) const = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;  // required; empty in every set of this program
  // Identifiers of the same manifest ("allow-open-url") or outside names ("core:path:default").
  std::vector<std::string> permissions;
  bool operator==(const PermissionSet&) const = default;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  ByteOrderMap<Permission> permissions;
  ByteOrderMap<PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

using ManifestMap = ByteOrderMap<PermissionManifest>;

// A call from one of the program's own pages, served from the host's local origin.
struct LocalOrigin {};

// One context from which a call under a command key is allowed (or, in the denied map,
// refused). A remote origin is a URL pattern, which keeps its text beside its compiled form.
struct GrantEntry {
  std::variant<LocalOrigin, host::acl::UrlPattern> origin;
  std::vector<host::acl::LabelPattern> windows;
  std::vector<host::acl::LabelPattern> webviews;
  std::optional<std::uint64_t> scope_id;
};

using GrantMap = ByteOrderMap<std::vector<GrantEntry>>;
// One entry of the grant map: a command key and its entries, in order.
using CommandGrant = GrantMap::value_type;

struct GlobalScope {
  std::vector<ScopeValue> allowed;
  std::vector<ScopeValue> denied;
};

struct CommandScope {
  std::vector<ScopeValue> allowed;
  std::vector<ScopeValue> denied;
};

struct ResolvedGrants {
  // Set: the program's own commands pass the grant check like every other, also from the
  // program's own pages. Clear: those pages may call them without a grant.
  bool app_command_check = false;
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint64_t, CommandScope> command_scopes;
  ByteOrderMap<GlobalScope> global_scopes;  // by facility name
};

}  // namespace mivra::config
