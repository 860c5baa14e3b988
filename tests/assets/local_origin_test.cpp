#include "host/assets/local_origin.hpp"

#include <gtest/gtest.h>

#include "assets/assets_helpers.hpp"

namespace mivra::host::assets {
namespace {

using testing::built_page;
using testing::bytes_of;
using testing::TestTable;

struct Case {
  std::string_view path;
  std::string_view key;
  std::string_view mime;
};

TEST(LocalOrigin, ResolvesRequestPathsToBuiltInFiles) {
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index-online.html", "/index-online.html", "text/html"},
      {"/index-local", "/index-local.html", "text/html"},
      {"/index-local/", "/index-local.html", "text/html"},
      {"/overlay", "/overlay.html", "text/html"},
      {"/overlay.html", "/overlay.html", "text/html"},
      {"/icon.png", "/icon.png", "image/png"},
      {"/%69con.png", "/icon.png", "image/png"},
      {"/index%2Dlocal.html", "/index-local.html", "text/html"},
      // Only one closing slash is dropped.
      {"/index-local.html//", "/index.html", "text/html"},
      // Keys differ by case: the logo is not found, the online page answers instead.
      {"/ICON.PNG", "/index.html", "text/html"},
      {"/dashboard/settings", "/index.html", "text/html"},
      {"/%FF%FE", "/index.html", "text/html"},
  };
  AssetTable table = static_asset_table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = resolve_local_request(table, c.path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->key, c.key);
    EXPECT_EQ(response->mime_type, c.mime);
    EXPECT_EQ(response->body, table.lookup(c.key));
  }
}

TEST(LocalOrigin, ServesThePagesAsStored) {
  AssetTable table = static_asset_table();
  EXPECT_EQ(resolve_local_request(table, "/")->body, built_page("index-online.html"));
  EXPECT_EQ(resolve_local_request(table, "/index-local")->body, built_page("index-local.html"));
  EXPECT_EQ(resolve_local_request(table, "/overlay.html")->body, built_page("overlay.html"));
  EXPECT_EQ(resolve_local_request(table, "/icon.png")->body, built_page("icon.png"));
}

TEST(LocalOrigin, PercentDecodesAndReplacesBadUtf8) {
  TestTable t;
  t.add("/index.html", "home")
      .add("/\xC3\xBC.html", "u-umlaut")
      .add("/\xEF\xBF\xBD.html", "one replacement")
      .add("/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.html", "three replacements")
      .add("/a b.html", "space")
      .add("/100%.html", "bare percent")
      .add("/docs/index.html", "docs")
      .add("/x/y.html", "encoded slash");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/%C3%bc", "u-umlaut"},
      {"/%FF", "one replacement"},
      {"/%C3", "one replacement"},           // a sequence cut short
      {"/%ED%A0%80", "three replacements"},  // an encoded surrogate
      {"/%E0%80%AF", "three replacements"},  // an overlong form
      {"/a%20b", "space"},
      {"/100%", "bare percent"},
      {"/docs", "docs"},
      {"/docs/", "docs"},
      {"/x%2Fy", "encoded slash"},
      {"/%2", "home"},
  };
  for (auto [path, body] : cases) {
    auto response = resolve_local_request(t.table(), path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->body, bytes_of(body)) << path;
  }
}

TEST(LocalOrigin, BrokenEntryFallsThroughToTheNextCandidate) {
  TestTable t;
  t.add_raw("/page.html", bytes_of("not brotli")).add("/index.html", "home");
  auto response = resolve_local_request(t.table(), "/page");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->key, "/index.html");
}

TEST(LocalOrigin, NoAnswerWithoutAnIndexPage) {
  TestTable t;
  t.add("/only.html", "only");
  EXPECT_EQ(resolve_local_request(t.table(), "/only")->body, bytes_of("only"));
  EXPECT_EQ(resolve_local_request(t.table(), "/"), std::nullopt);
  EXPECT_EQ(resolve_local_request(AssetTable{}, "/index.html"), std::nullopt);
}

}  // namespace
}  // namespace mivra::host::assets
