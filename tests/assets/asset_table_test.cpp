#include "host/assets/asset_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/assets_helpers.hpp"
#include "config/build_settings.hpp"

namespace mivra::host::assets {
namespace {

using testing::brotli_compress;
using testing::built_page;
using testing::bytes_of;
using testing::TestTable;

// Key and the page file it must give, in table order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kBuiltIn{{
    {"/overlay.html", "overlay.html"},
    {"/icon.png", "icon.png"},
    {"/index-online.html", "index-online.html"},
    {"/index-local.html", "index-local.html"},
    {"/index.html", "index-online.html"},
}};

// Decodes a stored stream with Debian's brotli tool rather than our own decoder.
std::vector<std::uint8_t> decode_with_brotli_tool(std::span<const std::uint8_t> stream) {
  auto dir =
      std::filesystem::temp_directory_path() / ("mivra-assets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto in = dir / "stream.br", out = dir / "stream";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  std::string command = "brotli --decompress --force --output=" + out.string() + " " + in.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  auto bytes = testing::read_file(out.string());
  std::filesystem::remove_all(dir);
  return bytes;
}

TEST(AssetTable, HoldsTheFiveFilesInOrderAndStoresTheOnlinePageOnce) {
  AssetTable table = static_asset_table();
  ASSERT_EQ(table.entries.size(), kBuiltIn.size());
  for (std::size_t i = 0; i < kBuiltIn.size(); ++i) {
    EXPECT_EQ(table.entries[i].key, kBuiltIn[i].first);
  }
  const AssetEntry& online = table.entries[2];
  const AssetEntry& index = table.entries[4];
  EXPECT_EQ(index.bytes.data(), online.bytes.data());
  EXPECT_EQ(index.bytes.size(), online.bytes.size());
}

TEST(AssetTable, EveryStreamDecodesToItsPageFileByteForByte) {
  AssetTable table = static_asset_table();
  for (std::size_t i = 0; i < kBuiltIn.size(); ++i) {
    SCOPED_TRACE(kBuiltIn[i].first);
    auto expected = built_page(kBuiltIn[i].second);
    EXPECT_EQ(table.lookup(kBuiltIn[i].first), expected);
    EXPECT_EQ(decode_with_brotli_tool(table.entries[i].bytes), expected);
  }
  EXPECT_EQ(table.lookup("/index.html"), table.lookup("/index-online.html"));
}

TEST(AssetTable, PagesCarryTheBuildSettings) {
  auto text = [](std::string_view page) {
    auto bytes = built_page(page);
    return std::string(bytes.begin(), bytes.end());
  };
  std::string official = std::string("\"https://") + config::build::online_host + "\"";
  EXPECT_NE(text("index-online.html").find("const OFFICIAL_URL = " + official), std::string::npos);
  EXPECT_NE(text("overlay.html").find(official), std::string::npos);
  EXPECT_NE(text("overlay.html").find(std::string("\"") + config::build::hosting_domain + "\""),
            std::string::npos);
  for (auto page : {"index-online.html", "index-local.html", "overlay.html"}) {
    EXPECT_EQ(text(page).find("@MIVRA_"), std::string::npos) << page;
  }
}

TEST(AssetTable, LookupComparesTheWholeKeyByteForByte) {
  AssetTable table = static_asset_table();
  for (std::string_view key : {"/Index.html", "/ICON.PNG", "index.html", "/index", "/index.htm",
                               "/index.html/", "", "/"}) {
    EXPECT_EQ(table.lookup(key), std::nullopt) << key;
  }
}

TEST(AssetTable, BrokenStreamsAnswerNone) {
  auto good = brotli_compress("<p>fine</p>");
  auto cut = good;
  cut.resize(cut.size() / 2);
  auto trailing = good;
  trailing.push_back(0x00);
  TestTable t;
  t.add_raw("/good.html", good)
      .add_raw("/cut.html", cut)
      .add_raw("/trailing.html", trailing)
      .add_raw("/plain.html", bytes_of("<p>never compressed</p>"))
      .add_raw("/empty.html", {});
  EXPECT_EQ(t.table().lookup("/good.html"), bytes_of("<p>fine</p>"));
  for (auto key : {"/cut.html", "/trailing.html", "/plain.html", "/empty.html"}) {
    EXPECT_EQ(t.table().lookup(key), std::nullopt) << key;
  }
}

TEST(AssetTable, LargeFileDecodesWhole) {
  std::string big;
  for (int i = 0; big.size() < 1'000'000; ++i) big += std::to_string(i * 7919) + ",";
  TestTable t;
  t.add("/big.js", big);
  auto out = t.table().lookup("/big.js");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, bytes_of(big));
}

TEST(AssetTable, NoPageGetsContentSecurityHashes) {
  AssetTable table = static_asset_table();
  table.setup();
  for (auto key : {"/index.html", "/index-local.html", "/overlay.html", "/nothing"}) {
    EXPECT_TRUE(table.csp_hashes(key).empty()) << key;
  }
}

}  // namespace
}  // namespace mivra::host::assets
