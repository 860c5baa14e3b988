#include <gtest/gtest.h>

#include <algorithm>

#include "common/headless_app.hpp"

namespace mivra::shell {
namespace {

// The host's own facilities come first, then the opener and the process facility.
TEST(StartupFacilities, OpenerAndProcessFollowTheHostsOwnInThatOrder) {
  testing::HeadlessApp t;
  std::vector<std::string> names;
  for (auto* f : t.app().facilities()) names.emplace_back(f->name());
  ASSERT_GE(names.size(), 9u);
  std::vector<std::string> own(names.begin(), names.begin() + 7);
  std::ranges::sort(own);
  EXPECT_EQ(own, (std::vector<std::string>{"app", "event", "image", "path", "resources", "webview",
                                           "window"}));
  EXPECT_EQ(names[7], "opener");
  EXPECT_EQ(names[8], "process");
}

}  // namespace
}  // namespace mivra::shell
