/*
 * Assembles the application context from compiled-in constants, the window definitions, the given
 * assets and the permission authority. The configuration is filled first and then moved into the
 * context, after which package details, authority and page scripts are added. The development URL
 * and the version are parsed on the way, and a failure in either throws, so no half-built context
 * is returned.
 */
#include "config/context.hpp"

#include "config/build_settings.hpp"
#include "config/scripts/page_scripts.hpp"

namespace mivra::config {
namespace {

constexpr std::string_view kProductName = "Mivra-Tracker";
constexpr std::string_view kIdentifier = "com.mivra.tracker";

template <class T>
T or_panic(std::expected<T, std::string> value, std::string_view what) {
  // The label goes in front of the parser's own message, as in "invalid package version: "
  // followed by the error.
  if (!value) throw ContextPanic(std::string(what) + ": " + value.error());
  return std::move(*value);
}

BundleSettings bundle_settings() {
  BundleSettings b;
  b.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
            "icons/icon.ico"};
  return b;
}

}  // namespace

nlohmann::ordered_json updater_settings() {
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  // The doubled braces are literal placeholders that stay in the stored address; nothing here
  // fills them in.
  settings["endpoints"] = nlohmann::ordered_json::array(
      {std::string("https://") + build::online_host +
       "/api/tracker/update-manifest?target={{target}}&current_version={{current_version}}"});
  settings["pubkey"] = build::update_pubkey;
  return settings;
}

ApplicationContext create_context(const host::assets::AssetTable& assets,
                                  const ContextConstants& constants) {
  EmbeddedConfiguration config;
  config.product_name = std::string(kProductName);
  config.version = std::string(constants.version);
  config.identifier = std::string(kIdentifier);

  config.app.windows.push_back(main_window_definition());
  config.app.windows.push_back(overlay_window_definition());

  config.build.dev_url = or_panic(support::parse_url(constants.dev_url), "invalid development URL");
  config.build.frontend_dist = std::filesystem::path("ui");

  config.bundle = bundle_settings();
  config.plugins.emplace("updater", updater_settings());

  // The local configuration is moved from here on, so later changes must go through
  // ctx.configuration.
  ApplicationContext ctx{.configuration = std::move(config),
                         .package_info = {},
                         .app_icon = std::nullopt,
                         .default_window_icon = host::assets::static_default_window_icon(),
                         .tray_icon = std::nullopt,
                         .authority = {},
                         .assets = assets,
                         .page_scripts = std::nullopt};
  const auto version =
      or_panic(support::parse_semver(constants.version), "invalid package version");
  // The version text is formatted from the parsed value, while the configuration keeps the
  // constant as it was written.
  ctx.package_info = PackageInformation{.name = std::string(kProductName),
                                        .version = version,
                                        .version_text = version.to_string(),
                                        .authors = "you",
                                        .description = kPlaceholderDescription,
                                        .crate_name = "app"};
  ctx.authority = build_permission_authority();
  auto scripts = page_scripts();
  // The vector holds views, not copies, so the script text must outlive the context.
  ctx.page_scripts = std::vector<std::string_view>(scripts.begin(), scripts.end());
  return ctx;
}

}  // namespace mivra::config
