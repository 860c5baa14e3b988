/*
 * Pins the values of the context built from the static asset table: windows, identity, icons,
 * bundle and updater settings, and the refusal of broken constants. Every test builds its own
 * context, so none depends on another. The windows are compared as whole definitions against a
 * default one with a few fields changed. A changed default would alter both sides of that
 * comparison unnoticed, which is why the defaults have a test of their own.
 */
#include "config/context.hpp"

#include <gtest/gtest.h>

#include "config/build_settings.hpp"

namespace mivra::config {
namespace {

ApplicationContext build() { return create_context(host::assets::static_asset_table()); }

TEST(Context, WindowsDifferFromTheDefaultsExactlyWhereTheyShould) {
  auto ctx = build();
  // A reference into `ctx`, which therefore has to stay a named local for as long as the windows
  // are read.
  const auto& windows = ctx.configuration.app.windows;
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].label, "main");
  EXPECT_EQ(windows[1].label, "overlay");

  // Each window is the default definition with these fields changed, and nothing else.
  WindowDefinition main = {};
  main.label = "main";
  main.url = OwnPage{"index.html"};
  // The three escapes are the UTF-8 bytes of an em dash.
  main.title = "Mivra-Tracker \xE2\x80\x94 Valorant Performance Tracker";
  main.user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36 Mivra-Tracker-Desktop/1.0.0 (MivraHost)";
  main.center = true;
  main.width = 1380;
  main.height = 880;
  main.min_width = 1024;
  main.min_height = 680;
  main.theme = Theme::Dark;

  WindowDefinition overlay = {};
  overlay.label = "overlay";
  overlay.url = OwnPage{"overlay.html"};
  overlay.title = "Mivra-Tracker In-Game Overlay";
  overlay.x = 30;
  overlay.y = 30;
  overlay.width = 780;
  overlay.height = 490;
  overlay.transparent = true;
  // Hidden at start, so something has to show the overlay before a player can see it.
  overlay.visible = false;
  overlay.decorations = false;
  overlay.shadow = false;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;

  EXPECT_EQ(windows[0], main);
  EXPECT_EQ(windows[1], overlay);
}

TEST(Context, DefaultsOfAWindowDefinition) {
  WindowDefinition d;
  EXPECT_EQ(d.label, "main");
  EXPECT_TRUE(d.create);
  EXPECT_EQ(d.width, 800);
  EXPECT_EQ(d.height, 600);
  EXPECT_TRUE(d.visible && d.decorations && d.shadow && d.resizable && d.closable);
  EXPECT_TRUE(d.focus && d.focusable && d.allow_link_preview && d.general_autofill_enabled);
  EXPECT_FALSE(d.transparent || d.always_on_top || d.skip_taskbar || d.center);
  EXPECT_FALSE(d.user_agent || d.x || d.min_width || d.max_width || d.theme || d.devtools ||
               d.background_color || d.proxy_url || d.parent || d.window_effects);
  EXPECT_EQ(d.scroll_bar_style, ScrollBarStyle::Default);
  EXPECT_EQ(d.title_bar_style, TitleBarStyle::Visible);
}

TEST(Context, IdentityPackageAndAbsentMembers) {
  auto ctx = build();
  const auto& c = ctx.configuration;
  EXPECT_EQ(c.product_name, "Mivra-Tracker");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, "com.mivra.tracker");
  EXPECT_FALSE(c.main_binary_name.has_value());
  EXPECT_FALSE(c.schema.has_value());
  EXPECT_EQ(ctx.package_info.name, "Mivra-Tracker");
  EXPECT_EQ(ctx.package_info.version.to_string(), "1.0.0");
  EXPECT_EQ(ctx.package_info.authors, "you");
  EXPECT_EQ(ctx.package_info.crate_name, "app");
  EXPECT_FALSE(ctx.app_icon.has_value());
  EXPECT_FALSE(ctx.tray_icon.has_value());
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  EXPECT_EQ(ctx.default_window_icon->width, 32u);
  EXPECT_EQ(ctx.default_window_icon->height, 32u);
  // 32 * 32 pixels at four bytes each make 4096.
  EXPECT_EQ(ctx.default_window_icon->rgba.size(), 4096u);
  EXPECT_TRUE(ctx.page_scripts.has_value());
  EXPECT_FALSE(c.app.tray_icon.has_value());
  EXPECT_TRUE(c.app.with_global_interface);
  EXPECT_FALSE(c.app.security.csp.has_value());
  EXPECT_FALSE(c.app.security.asset_protocol.enabled);
  EXPECT_EQ(c.build.dev_url->href(), "http://localhost:3000/");
  // std::get throws if the setting holds something other than a path, and that fails the test too.
  EXPECT_EQ(std::get<std::filesystem::path>(*c.build.frontend_dist), "ui");
  EXPECT_EQ(c.bundle.icon.size(), 5u);
  EXPECT_EQ(c.bundle.windows.webview_install_mode.kind,
            WebviewInstallMode::Kind::DownloadBootstrapper);
  EXPECT_FALSE(c.bundle.windows.webview_install_mode.fixed_runtime_path.has_value());
}

TEST(Context, UpdaterSettingsAreTheOnlyPluginSettings) {
  auto ctx = build();
  const auto& plugins = ctx.configuration.plugins;
  ASSERT_EQ(plugins.size(), 1u);
  const auto& updater = plugins.at("updater");
  // Two members, the endpoints and the pubkey read below, make up the whole object.
  EXPECT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.begin().key(), "endpoints");
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  // The host comes from the build settings, so the test follows a change there. The double-braced
  // placeholders must still be in the text, as the context does not fill them in.
  EXPECT_EQ(updater["endpoints"][0], std::string("https://") + build::online_host +
                                         "/api/tracker/update-manifest?target={{target}}&"
                                         "current_version={{current_version}}");
  // Checks the length of the key, not its content.
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
}

TEST(Context, ABrokenConstantPanicsInsteadOfGivingAPartialContext) {
  // Names one constant to override and leaves the others at their defaults, so the panic can be
  // put down to that value. In the second call "1.0" lacks the third part of a version such as
  // "1.0.0" and has to be refused, not padded.
  EXPECT_THROW(create_context(host::assets::static_asset_table(), {.dev_url = "not a url"}),
               ContextPanic);
  EXPECT_THROW(create_context(host::assets::static_asset_table(), {.version = "1.0"}),
               ContextPanic);
}

}  // namespace
}  // namespace mivra::config
