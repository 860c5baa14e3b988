// The permission data as the context carries it: sixteen manifests, 115 granted keys with
// their five entries, the opener's scope, and the failure of a constant that does not compile.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/build_settings.hpp"
#include "config/context.hpp"
#include "config/permissions/authority.hpp"
#include "config/permissions/catalogue.hpp"
#include "config/permissions/grants.hpp"

namespace mivra::config {
namespace {

const PermissionAuthority& authority() {
  static const PermissionAuthority built = build_permission_authority();
  return built;
}

std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

std::vector<ScopeValue> url_objects() {
  return {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
}

struct ManifestShape {
  const char* name;
  std::size_t permissions;
  std::optional<std::size_t> default_members;
};

TEST(PermissionData, HoldsTheSixteenManifestsInNameOrder) {
  const ManifestShape shapes[] = {
      {"__app-acl__", 1, std::nullopt},
      {"core", 0, 9},
      {"core:app", 30, 8},
      {"core:event", 8, 4},
      {"core:image", 10, 5},
      {"core:menu", 44, 22},
      {"core:path", 16, 8},
      {"core:resources", 2, 1},
      {"core:tray", 24, 12},
      {"core:webview", 36, 4},
      {"core:window", 156, 28},
      {"global-shortcut", 10, 0},
      {"log", 2, 1},
      {"opener", 7, 3},
      {"process", 4, 2},
      {"updater", 8, 4},
  };
  const ManifestMap& manifests = authority().manifests();
  ASSERT_EQ(manifests.size(), std::size(shapes));
  auto it = manifests.begin();
  for (const auto& shape : shapes) {
    const auto& [name, m] = *it++;
    EXPECT_EQ(name, shape.name);
    EXPECT_EQ(m.permissions.size(), shape.permissions) << name;
    EXPECT_TRUE(m.permission_sets.empty()) << name;
    EXPECT_FALSE(m.global_scope_schema) << name;
    ASSERT_EQ(m.default_set.has_value(), shape.default_members.has_value()) << name;
    if (!m.default_set) continue;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), *shape.default_members) << name;
  }
}

TEST(PermissionData, FacilityPermissionsFollowTheAllowDenyRule) {
  for (const auto& [name, manifest] : authority().manifests()) {
    bool seen_deny = false;
    for (const auto& [id, p] : manifest.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.version || p.description || p.platforms || p.scope_denied) << id;
      if (id == "allow-app-commands" || id == "allow-default-urls") continue;
      // Walking the map yields every allow before every deny.
      bool allow = id.starts_with("allow-");
      if (!allow) seen_deny = true;
      EXPECT_FALSE(allow && seen_deny) << name << " " << id;
      const auto& commands = allow ? p.commands_allowed : p.commands_denied;
      ASSERT_EQ(commands.size(), 1u) << id;
      EXPECT_TRUE((allow ? p.commands_denied : p.commands_allowed).empty()) << id;
      EXPECT_EQ(id, permission_identifier(allow ? "allow" : "deny", commands[0]));
      EXPECT_EQ(commands[0].find('-'), std::string::npos) << id;
      EXPECT_FALSE(p.scope_allowed) << id;
    }
  }
  const auto& window = authority().manifests().at("core:window").permissions;
  EXPECT_EQ(window.at("allow-set-visible-on-all-workspaces").commands_allowed,
            std::vector<std::string>{"set_visible_on_all_workspaces"});
  EXPECT_EQ(window.at("deny-set-size").commands_denied, std::vector<std::string>{"set_size"});
  EXPECT_EQ(
      authority().manifests().at("core:menu").permissions.at("allow-remove-at").commands_allowed,
      std::vector<std::string>{"remove_at"});
}

TEST(PermissionData, SpecialPermissionsAndDefaultSetsKeepTheirOwnOrder) {
  const ManifestMap& m = authority().manifests();
  const Permission& app = m.at("__app-acl__").permissions.at("allow-app-commands");
  EXPECT_EQ(app.commands_allowed,
            (std::vector<std::string>{
                "open_browser", "set_titlebar_color", "check_app_update", "install_app_update",
                "apply_in_place_update", "download_and_launch_installer",
                "register_overlay_shortcut", "toggle_overlay", "start_drag_window",
                "set_overlay_size", "move_overlay_window", "set_overlay_position",
                "get_overlay_position", "set_overlay_click_through", "get_app_version"}));
  EXPECT_TRUE(app.commands_denied.empty());
  EXPECT_FALSE(app.scope_allowed);

  const Permission& urls = m.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allowed.empty() && urls.commands_denied.empty());
  EXPECT_EQ(urls.scope_allowed, url_objects());
  EXPECT_EQ(m.at("opener").permissions.begin()->first, "allow-default-urls");

  auto members = [&](const char* name) { return m.at(name).default_set->permissions; };
  EXPECT_EQ(members("core").front(), "core:path:default");
  EXPECT_EQ(members("core").back(), "core:tray:default");
  EXPECT_EQ(members("core:window").back(), "allow-internal-toggle-maximize");
  EXPECT_EQ(members("core:app").front(), "allow-version");
  EXPECT_EQ(members("core:app")[2], permission_identifier("allow", kHostVersionCommand));
  EXPECT_EQ(members("core:tray")[0], "allow-new");
  EXPECT_EQ(members("core:tray")[1], "allow-get-by-id");
  EXPECT_EQ(members("opener"),
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  EXPECT_EQ(members("updater"),
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}));

  // The host-version query sorts where its name puts it.
  const auto& app_ids = m.at("core:app").permissions;
  auto at = [&](const char* id) { return std::distance(app_ids.begin(), app_ids.find(id)); };
  EXPECT_EQ(at("allow-toolkit-version"), at("allow-supports-multiple-windows") + 1);
  EXPECT_EQ(at("allow-version"), at("allow-toolkit-version") + 1);

  // Every member names a permission of its own manifest, or (in "core") another default set.
  for (const auto& [name, manifest] : m) {
    if (!manifest.default_set) continue;
    for (const auto& member : manifest.default_set->permissions) {
      if (name == "core")
        EXPECT_TRUE(m.contains(member.substr(0, member.rfind(":default")))) << member;
      else
        EXPECT_TRUE(manifest.permissions.contains(member)) << name << " " << member;
      EXPECT_FALSE(member.starts_with("deny-")) << member;
    }
  }
}

// The keys that the default sets named by the program's permission data allow.
std::set<std::string> keys_from_default_sets(const ManifestMap& m) {
  std::set<std::string> keys;
  auto add_set = [&](const std::string& manifest) {
    std::string facility = manifest.starts_with("core:") ? manifest.substr(5) : manifest;
    for (const auto& id : m.at(manifest).default_set->permissions)
      for (const auto& command : m.at(manifest).permissions.at(id).commands_allowed)
        keys.insert(command_key(facility, command));
  };
  for (const auto& outside : m.at("core").default_set->permissions)
    add_set(outside.substr(0, outside.rfind(":default")));
  for (const char* name : {"opener", "process", "updater"}) add_set(name);
  for (const auto& c : m.at("__app-acl__").permissions.at("allow-app-commands").commands_allowed)
    keys.insert(c);
  return keys;
}

TEST(PermissionData, GrantsTheKeysOfTheNamedDefaultSetsEachWithTheCommonEntries) {
  const ResolvedGrants& g = authority().grants();
  auto keys = keys_of(g.allowed);
  ASSERT_EQ(keys.size(), 115u);
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
            keys_from_default_sets(authority().manifests()));
  // The eight program keys up to "open_browser" come before every "plugin:" key.
  EXPECT_EQ(keys[0], "apply_in_place_update");
  EXPECT_EQ(keys[7], "open_browser");
  EXPECT_EQ(keys[8], "plugin:app|bundle_type");
  EXPECT_EQ(keys[108], "register_overlay_shortcut");
  EXPECT_EQ(keys[114], "toggle_overlay");
  for (const char* absent :
       {"emergency_close_overlay", "is_valorant_running", "plugin:opener|open_path",
        "plugin:log|log", "plugin:global-shortcut|register", "plugin:window|toggle_maximize"})
    EXPECT_FALSE(g.allowed.contains(absent)) << absent;

  const std::vector<std::string> origins = {
      std::string("https://") + build::online_host + "/*",
      std::string("https://") + build::second_online_host + "/*", "http://localhost:3000/*",
      "http://127.0.0.1:3000/*"};
  EXPECT_EQ(remote_origin_patterns(), origins);
  std::size_t label_compiles = 0, url_compiles = 0;
  for (const auto& [key, entries] : g.allowed) {
    ASSERT_EQ(entries.size(), 5u) << key;
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entries[0].origin));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const GrantEntry& e = entries[i];
      if (i > 0) {
        EXPECT_EQ(std::get<host::acl::UrlPattern>(e.origin).text(), origins[i - 1]);
        ++url_compiles;
      }
      ASSERT_EQ(e.windows.size(), 2u);
      EXPECT_EQ(e.windows[0].text(), "main");
      EXPECT_EQ(e.windows[1].text(), "overlay");
      EXPECT_TRUE(e.webviews.empty());
      EXPECT_FALSE(e.scope_id);
      label_compiles += e.windows.size() + e.webviews.size();
    }
  }
  EXPECT_EQ(label_compiles, 1150u);
  EXPECT_EQ(url_compiles, 460u);

  EXPECT_TRUE(g.app_command_check);
  EXPECT_TRUE(g.denied.empty());
  EXPECT_TRUE(g.command_scopes.empty());
  ASSERT_EQ(keys_of(g.global_scopes), std::vector<std::string>{"opener"});
  EXPECT_EQ(g.global_scopes.at("opener").allowed, url_objects());
  EXPECT_TRUE(g.global_scopes.at("opener").denied.empty());
}

TEST(PermissionData, ConstantThatDoesNotCompileStopsTheBuild) {
  EXPECT_THROW(build_permission_authority({.remote_origins = {"http://[::1/*"}}), ContextPanic);
  EXPECT_THROW(build_permission_authority({.remote_origins = {"https://h/(\\d+)"}}), ContextPanic);
  EXPECT_THROW(
      build_permission_authority({.remote_origins = {}, .window_labels = {"main", "[overlay"}}),
      ContextPanic);
}

TEST(PermissionData, TheContextHoldsTheBuiltAuthority) {
  ApplicationContext ctx = create_context(host::assets::static_asset_table());
  EXPECT_EQ(ctx.authority.manifests().size(), 16u);
  EXPECT_EQ(ctx.authority.grants().allowed.size(), 115u);
  PermissionAuthority copy = ctx.authority;
  EXPECT_EQ(copy.grants().allowed.size(), 115u);
}

}  // namespace
}  // namespace mivra::config
