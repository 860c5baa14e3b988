// The check of every page call against the program's permission data, and the host's routing
// of the calls it lets through.
#include "host/acl/check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/test_app.hpp"
#include "config/build_settings.hpp"
#include "config/context.hpp"
#include "host/app.hpp"

namespace mivra::host::acl {
namespace {

const config::PermissionAuthority& authority() {
  static const config::PermissionAuthority built = config::build_permission_authority();
  return built;
}

const std::string kOnline = std::string("https://") + config::build::online_host;
const std::string kSecond = std::string("https://") + config::build::second_online_host;
constexpr const char* kLocal = "mivra://localhost/index.html";

bool allowed(std::string_view key, std::string_view window, std::string_view page) {
  CallingWebview webview{std::string(window), std::string(window)};
  return check_page_call(authority(), key, webview, PageOrigin::of_frame(page)).allowed;
}

struct CallCase {
  std::string key;
  std::string window;
  std::string page;
  bool allowed;
};

TEST(Check, DecidesEachCallByKeyWindowAndOrigin) {
  const CallCase cases[] = {
      // The program's own commands from every allowed context.
      {"toggle_overlay", "main", kLocal, true},
      {"toggle_overlay", "overlay", "mivra://localhost/overlay.html", true},
      {"toggle_overlay", "overlay", kOnline + "/dashboard?tab=1#x", true},
      {"toggle_overlay", "main", kSecond + "/", true},
      {"toggle_overlay", "overlay", "http://127.0.0.1:3000/overlay", true},
      {"toggle_overlay", "main", "http://localhost:3000/", true},
      {"get_app_version", "overlay", "http://localhost:3000/overlay", true},
      // Other ports, schemes, hosts and windows.
      {"toggle_overlay", "main", "https://localhost:3000/", false},
      {"toggle_overlay", "main", "http://localhost:3001/", false},
      {"toggle_overlay", "main", "http://127.0.0.1:3001/", false},
      {"toggle_overlay", "main", "http://localhost/", false},
      {"toggle_overlay", "main", std::string("http://") + config::build::online_host + "/", false},
      {"toggle_overlay", "main", kOnline + ":8443/", false},
      {"toggle_overlay", "main", "https://evil.example/", false},
      {"toggle_overlay", "main", "https://evil.example/?" + kOnline, false},
      {"toggle_overlay", "main", "http://localhost:3000@evil.example/", false},
      {"toggle_overlay", "main", "mivra://localhost:8080/index.html", false},
      {"toggle_overlay", "main", "mivra://evil/index.html", false},
      {"toggle_overlay", "main", "about:blank", false},
      {"toggle_overlay", "main2", kLocal, false},
      {"toggle_overlay", "settings", kOnline + "/", false},
      {"toggle_overlay", "", kLocal, false},
      {"toggle_overlay", "Main", kLocal, false},
      // Commands the dispatcher knows but no page may call.
      {"is_valorant_running", "main", kLocal, false},
      {"is_valorant_running", "overlay", kOnline + "/", false},
      {"emergency_close_overlay", "main", kLocal, false},
      {"emergency_close_overlay", "overlay", "http://localhost:3000/overlay", false},
      // Facility keys: the granted ones, and the ones left out of every default set.
      {"plugin:window|title", "main", kLocal, true},
      {"plugin:core:window|title", "main", kLocal, false},
      {"core:window|title", "main", kLocal, false},
      {"plugin:window|outer_position", "overlay", kOnline + "/", true},
      {"plugin:window|scale_factor", "overlay", kOnline + "/", true},
      {"plugin:window|internal_toggle_maximize", "main", kOnline + "/", true},
      {"plugin:window|toggle_maximize", "main", kOnline + "/", false},
      {"plugin:window|set_size", "overlay", kOnline + "/", false},
      {"plugin:window|set_position", "overlay", kLocal, false},
      {"plugin:window|set_ignore_cursor_events", "overlay", kLocal, false},
      {"plugin:window|set_always_on_top", "overlay", kLocal, false},
      {"plugin:window|start_dragging", "overlay", kOnline + "/", false},
      {"plugin:window|hide", "overlay", kLocal, false},
      {"plugin:webview|internal_toggle_devtools", "main", kLocal, true},
      {"plugin:webview|set_webview_zoom", "overlay", "http://127.0.0.1:3000/", false},
      {"plugin:app|version", "overlay", "http://127.0.0.1:3000/", true},
      {"plugin:app|toolkit_version", "main", kLocal, true},
      {"plugin:app|app_show", "overlay", "http://127.0.0.1:3000/", false},
      {"plugin:image|rgba", "overlay", "http://127.0.0.1:3000/", true},
      {"plugin:menu|popup", "overlay", "http://127.0.0.1:3000/", true},
      {"plugin:menu|set_as_app_menu", "main2", "http://127.0.0.1:3000/", false},
      {"plugin:path|resolve_directory", "overlay", "http://127.0.0.1:3000/", true},
      {"plugin:resources|close", "overlay", "http://127.0.0.1:3000/", true},
      {"plugin:tray|new", "main", kSecond + "/", true},
      {"plugin:tray|set_visible", "other", kLocal, false},
      {"plugin:event|listen", "main", kLocal, true},
      {"plugin:process|exit", "overlay", "http://localhost:3000/", true},
      {"plugin:process|restart", "main", "http://localhost:3001/", false},
      {"plugin:updater|download_and_install", "main", kOnline + "/", true},
      {"plugin:opener|open_url", "main", kOnline + "/", true},
      {"plugin:opener|reveal_item_in_dir", "main", kLocal, true},
      {"plugin:opener|open_path", "main", kLocal, false},
      {"plugin:log|log", "main", kLocal, false},
      {"plugin:global-shortcut|register", "main", kLocal, false},
      {"plugin:global-shortcut|unregister_all", "overlay", kOnline + "/", false},
      {"plugin:global-shortcut|is_registered", "main", "http://localhost:3000/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(allowed(c.key, c.window, c.page), c.allowed)
        << c.key << " in " << c.window << " from " << c.page;
}

TEST(Check, HandsTheOpenerItsGlobalScopeAndOthersNothing) {
  CallingWebview main{"main", "main"};
  auto opener = check_page_call(authority(), "plugin:opener|open_url", main,
                                PageOrigin::of_frame(kOnline + "/"));
  ASSERT_TRUE(opener.allowed);
  EXPECT_EQ(nlohmann::json(opener.scope.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(opener.scope.deny.empty());
  for (const char* key : {"toggle_overlay", "plugin:window|title", "plugin:process|exit"}) {
    auto result = check_page_call(authority(), key, main, PageOrigin::of_frame(kLocal));
    EXPECT_TRUE(result.allowed && result.scope.allow.empty() && result.scope.deny.empty()) << key;
  }
  EXPECT_TRUE(
      check_page_call(authority(), "plugin:opener|open_path", main, PageOrigin::of_frame(kLocal))
          .scope.allow.empty());
}

TEST(Check, TellsTheProgramsOwnPagesFromEveryOtherFrame) {
  EXPECT_EQ(PageOrigin::of_frame("mivra://localhost/").kind, PageOrigin::Local);
  EXPECT_EQ(PageOrigin::of_frame("mivra://localhost/overlay.html?x#y").kind, PageOrigin::Local);
  for (const char* url : {"http://localhost:3000/", "mivra://user@localhost/", "mivra:localhost",
                          "https://localhost/", "file:///index.html", "", "not a url"})
    EXPECT_EQ(PageOrigin::of_frame(url).kind, PageOrigin::Remote) << url;
}

TEST(Check, BadInputIsRefusedWithoutHarm) {
  const std::string huge(1 << 20, 'a');
  const std::string keys[] = {"",
                              "plugin:",
                              "plugin:|",
                              "plugin:opener",
                              "plugin:opener|",
                              "|open_url",
                              std::string("toggle_overlay\0x", 16),
                              "toggle_overlay ",
                              "\xff\xfe\xfd",
                              "plugin:\xc3|\x80",
                              huge,
                              "plugin:" + huge + "|" + huge};
  for (const auto& key : keys) {
    EXPECT_FALSE(allowed(key, "main", kLocal)) << key.substr(0, 40);
    EXPECT_FALSE(allowed(key, "main", kOnline + "/")) << key.substr(0, 40);
  }
  const std::string pages[] = {"",
                               "http://[",
                               "http://:3000/",
                               "\xff\xfe",
                               "http://localhost:3000\xff/",
                               "http://localhost:3000/" + huge,
                               "http://" + huge + ":3000/",
                               huge};
  for (const auto& page : pages) {
    bool ok = allowed("toggle_overlay", "main", page);
    if (page.starts_with("http://localhost:3000/"))
      EXPECT_TRUE(ok);
    else
      EXPECT_FALSE(ok) << page.substr(0, 40);
  }
  EXPECT_FALSE(allowed("toggle_overlay", huge, kLocal));
  EXPECT_FALSE(allowed("toggle_overlay", "\xff", kLocal));
  EXPECT_EQ(not_allowed_text("is_valorant_running"),
            "Command is_valorant_running not allowed by ACL");
}

TEST(Check, ChecksFromManyThreadsSeeTheSameData) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (!allowed("plugin:window|title", t % 2 ? "main" : "overlay", kOnline + "/")) ++wrong;
        if (allowed("is_valorant_running", "main", kLocal)) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A small authority with the parts this program's data leaves empty: a clear check of the
// program's own commands, a denied grant, a command scope and a web-view label pattern.
config::PermissionAuthority hand_built() {
  auto label = [](const char* text) { return *LabelPattern::compile(text); };
  auto origin = [](const char* text) { return *UrlPattern::compile(text); };
  config::ResolvedGrants g;
  g.app_command_check = false;
  g.allowed["plugin:opener|open_url"].push_back({config::LocalOrigin{}, {label("main")}, {}, 7});
  g.allowed["plugin:opener|open_url"].push_back(
      {origin("https://*.example/*"), {}, {label("panel-*")}, std::nullopt});
  g.allowed["plugin:tray|new"].push_back({origin("https://*.example/*"), {label("*")}, {}, {}});
  g.denied["plugin:tray|new"].push_back({origin("https://bad.example/*"), {label("*")}, {}, {}});
  g.command_scopes[7] = {{{{"url", "https://docs.example/*"}}}, {{{"url", "http://*"}}}};
  g.global_scopes["opener"] = {{{{"url", "mailto:*"}}}, {}};
  return config::PermissionAuthority({}, std::move(g));
}

TEST(Check, AppliesClearChecksDeniedGrantsCommandScopesAndWebviewLabels) {
  const auto a = hand_built();
  auto local = PageOrigin::of_frame(kLocal);
  auto remote = PageOrigin::of_frame("https://good.example/");
  // With the check clear, the program's own pages call its commands without a grant.
  EXPECT_TRUE(check_page_call(a, "anything", {"other", "other"}, local).allowed);
  EXPECT_FALSE(check_page_call(a, "anything", {"main", "main"}, remote).allowed);
  EXPECT_FALSE(check_page_call(a, "plugin:tray|get_by_id", {"main", "main"}, local).allowed);
  // A denied grant refuses the calls it matches, and only those.
  EXPECT_TRUE(check_page_call(a, "plugin:tray|new", {"w", "w"}, remote).allowed);
  EXPECT_FALSE(check_page_call(a, "plugin:tray|new", {"w", "w"},
                               PageOrigin::of_frame("https://bad.example/x"))
                   .allowed);
  // A web-view label pattern grants where the window label does not.
  EXPECT_TRUE(check_page_call(a, "plugin:opener|open_url", {"main", "panel-3"}, remote).allowed);
  EXPECT_FALSE(check_page_call(a, "plugin:opener|open_url", {"panel-3", "main"}, remote).allowed);
  // The matching entry's command scope comes first, then the facility's global scope.
  auto scoped = check_page_call(a, "plugin:opener|open_url", {"main", "x"}, local);
  ASSERT_TRUE(scoped.allowed);
  EXPECT_EQ(nlohmann::json(scoped.scope.allow).dump(),
            R"([{"url":"https://docs.example/*"},{"url":"mailto:*"}])");
  EXPECT_EQ(nlohmann::json(scoped.scope.deny).dump(), R"([{"url":"http://*"}])");
}

// A page for which no call at all may pass is refused every key, and one for which some may has
// at least one key that passes: the module of its web process answers the former's calls itself.
TEST(Check, TellsWhichPagesMayCallAnything) {
  struct Case {
    std::string window;
    std::string page;
    bool any;
  } cases[] = {
      {"main", kLocal, true},
      {"overlay", "http://localhost:3000/overlay", true},
      {"main", "http://127.0.0.1:3000/frame", true},
      {"overlay", kOnline + "/dashboard", true},
      {"main", kSecond + "/", true},
      {"main", "http://localhost:3001/frame", false},
      {"overlay", "https://localhost:3000/", false},
      {"main", "https://evil.example/?" + kOnline, false},
      {"main", "about:blank", false},
      {"main", "", false},
      {"settings", kLocal, false},
      {"main2", "http://localhost:3000/", false},
  };
  const auto& grants = authority().grants();
  for (const auto& c : cases) {
    CallingWebview webview{c.window, c.window};
    auto origin = PageOrigin::of_frame(c.page);
    EXPECT_EQ(may_call_any(authority(), webview, origin), c.any) << c.window << " " << c.page;
    bool some = std::ranges::any_of(grants.allowed, [&](const auto& grant) {
      return check_page_call(authority(), grant.first, webview, origin).allowed;
    });
    EXPECT_EQ(some, c.any) << c.window << " " << c.page;
  }
  // With the check clear, the program's own pages may call in any window; a web-view label
  // pattern counts as well as a window label.
  const auto a = hand_built();
  EXPECT_TRUE(may_call_any(a, {"other", "other"}, PageOrigin::of_frame(kLocal)));
  EXPECT_TRUE(may_call_any(a, {"x", "panel-1"}, PageOrigin::of_frame("https://a.example/")));
  EXPECT_TRUE(may_call_any(a, {"w", "w"}, PageOrigin::of_frame("https://bad.example/")));
  EXPECT_FALSE(may_call_any(a, {"w", "w"}, PageOrigin::of_frame("https://a.test/")));
}

// The host's routing of a checked call, with the program's real permission data.
class Routing : public ::testing::Test {
 protected:
  struct Recorder : Facility {
    std::string facility_name;
    std::vector<std::string_view> known;
    std::vector<CommandCall> calls;
    Recorder(std::string name, std::vector<std::string_view> commands)
        : facility_name(std::move(name)), known(std::move(commands)) {}
    std::string_view name() const override { return facility_name; }
    bool handle_command(const ApplicationHandle&, std::string_view command,
                        CommandCall& call) override {
      if (std::ranges::find(known, command) == known.end()) return false;
      calls.push_back(call);
      calls.back().app.reset();  // a kept call must not keep the application alive
      call.reply.answer(CommandReply::success("null"));
      return true;
    }
  };

  void SetUp() override {
    auto opener = std::make_unique<Recorder>("opener", std::vector<std::string_view>{"open_url"});
    opener_ = opener.get();
    AppBuilder builder;
    builder.register_facility(std::move(opener)).set_command_handler([this](CommandCall& call) {
      dispatched_.push_back(call.name);
      call.reply.answer(CommandReply::success("true"));
      return true;
    });
    test_ = testing::make_test_app(std::move(builder), false);
  }

  CommandReply call(std::string key, std::string page, std::string window = "main") {
    CommandReply reply;
    int answers = 0;
    test_.app.handle_page_call(PageCall{.webview = {window, window},
                                        .origin = PageOrigin::of_frame(page),
                                        .key = std::move(key),
                                        .args = nlohmann::json::object(),
                                        .reply = ReplyChannel([&](CommandReply r) {
                                          reply = std::move(r);
                                          ++answers;
                                        })});
    EXPECT_EQ(answers, 1);
    return reply;
  }

  testing::TestApp test_;
  Recorder* opener_ = nullptr;
  std::vector<std::string> dispatched_;
};

TEST_F(Routing, SendsGrantedKeysOnAndAnswersTheRestWithTheHostsTexts) {
  EXPECT_EQ(call("toggle_overlay", kLocal), CommandReply::success("true"));
  EXPECT_EQ(dispatched_, std::vector<std::string>{"toggle_overlay"});

  for (const char* key : {"is_valorant_running", "emergency_close_overlay"}) {
    auto refused = call(key, kLocal);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error_text(), std::string("Command ") + key + " not allowed by ACL");
  }
  EXPECT_EQ(call("toggle_overlay", "http://localhost:3001/").error_text(),
            "Command toggle_overlay not allowed by ACL");
  EXPECT_EQ(call("toggle_overlay", kLocal, "main2").error_text(),
            "Command toggle_overlay not allowed by ACL");
  EXPECT_EQ(dispatched_.size(), 1u);

  // Let through by the check, then taken by nobody: the web-view facility has no
  // developer-tools toggle.
  EXPECT_EQ(call("plugin:webview|internal_toggle_devtools", kLocal).error_text(),
            "Command plugin:webview|internal_toggle_devtools not found");

  EXPECT_TRUE(call("plugin:opener|open_url", kOnline + "/").ok);
  ASSERT_EQ(opener_->calls.size(), 1u);
  EXPECT_EQ(opener_->calls[0].name, "open_url");
  EXPECT_EQ(opener_->calls[0].scope.allow.size(), 4u);
  EXPECT_EQ(opener_->calls[0].scope.allow[3], (nlohmann::json{{"url", "https://*"}}));
  EXPECT_EQ(call("plugin:opener|open_path", kLocal).error_text(),
            "Command plugin:opener|open_path not allowed by ACL");
  EXPECT_EQ(opener_->calls.size(), 1u);
}

}  // namespace
}  // namespace mivra::host::acl
