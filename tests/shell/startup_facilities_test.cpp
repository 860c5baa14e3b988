#include <gtest/gtest.h>

#include <algorithm>

#include "config/context.hpp"
#include "host/headless/headless_backend.hpp"
#include "shell/startup.hpp"

namespace mivra::shell {
namespace {

TEST(StartupFacilities, OpenerAndProcessFollowTheHostsOwnInThatOrder) {
  auto app = make_builder().build(config::create_context(host::assets::static_asset_table()),
                                  std::make_unique<host::headless::HeadlessBackend>());
  ASSERT_TRUE(app.has_value()) << app.error();
  std::vector<std::string> names;
  for (auto* f : app->handle().facilities()) names.emplace_back(f->name());
  std::vector<std::string> own(names.begin(), names.begin() + 7);
  std::ranges::sort(own);
  EXPECT_EQ(own, (std::vector<std::string>{"app", "event", "image", "path", "resources", "webview",
                                           "window"}));
  ASSERT_GE(names.size(), 9u);
  EXPECT_EQ(names[7], "opener");
  EXPECT_EQ(names[8], "process");
}

}  // namespace
}  // namespace mivra::shell
