/*
 * Checks four parts of the updater: filling endpoint templates, reading a content length, building
 * an updater from the built-in settings, and downloading a package. The first two tests call plain
 * functions with fixed inputs. The other two make a test app first and take the updater from it
 * with obtain_updater, so a failure there can also come from the configuration.
 */
#include <gtest/gtest.h>

#include "common/test_app.hpp"
#include "host/facilities/updater/http.hpp"
#include "host/facilities/updater/manifest.hpp"
#include "host/facilities/updater/minisign.hpp"
#include "host/facilities/updater/updater.hpp"
#include "shell/startup.hpp"
#include "support/base64.hpp"
#include "update/update_fixture_helpers.hpp"

namespace mivra::host::facilities::updater {
namespace {

TEST(UpdaterPieces, EndpointTemplatesInBothBraceForms) {
  // The version carries a build part because its plus sign is the character that needs care: it
  // must leave as %2B in the path and in the query, where a bare plus is often read as a blank.
  auto version = support::parse_semver("1.0.0-rc.1+build.5");
  ASSERT_TRUE(version);
  EXPECT_EQ(fill_endpoint_template(
                "https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bbundle_type%7D%7D/"
                "%7B%7Bcurrent_version%7D%7D?t={{target}}&v={{current_version}}&a={{arch}}&b={{"
                "bundle_type}}",
                *version),
            "https://h/windows/x86_64/nsis/1.0.0-rc.1%2Bbuild.5?t=windows&v=1.0.0-rc.1%2Bbuild.5"
            "&a=x86_64&b=nsis");
}

// A value that can't be read whole gives no length instead of a partial one: "12a" isn't 12. The
// last case is above 18446744073709551615, the largest 64-bit value, and must not wrap round.
TEST(UpdaterPieces, ContentLengthIsDigitsWithAnOptionalPlus) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> length;
  } cases[] = {{"0", 0},
               {"1234", 1234},
               {"+17", 17},
               {"", std::nullopt},
               {"+", std::nullopt},
               {"-1", std::nullopt},
               {"12a", std::nullopt},
               {" 12", std::nullopt},
               {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

TEST(UpdaterPieces, StartUpRegistersTheUpdaterAndTheBuiltInSettingsGiveAnUpdater) {
  auto t = testing::make_test_app(shell::make_builder());
  ASSERT_NE(t.app.facility("updater"), nullptr);
  auto updater = obtain_updater(t.app);
  EXPECT_TRUE(updater) << updater.error();

  // The built-in key is the base64 of a minisign public-key file.
  const auto& pubkey = t.app.context().configuration.plugins.at("updater").at("pubkey");
  // 152 characters are 38 base64 groups of four, so the decoded file has at most 114 bytes.
  EXPECT_EQ(pubkey.get<std::string>().size(), 152u);
  auto file = support::base64_decode(pubkey.get<std::string>());
  ASSERT_TRUE(file) << file.error();
  auto key = parse_minisign_public_key(std::string(file->begin(), file->end()));
  EXPECT_TRUE(key) << key.error();
}

TEST(UpdaterPieces, DownloadReportsEachChunkWithTheAnnouncedLengthAndFinishesOnce) {
  auto& server = *testing::update_peers().server;
  // The body is big enough to come in several chunks. The test adds up their sizes, so it holds
  // however the body is split.
  const std::string package(300000, 'x');
  server.route("/package", 200, package);
  testing::TempDir temp;
  auto u = testing::make_updater_app(temp.path());
  auto updater = obtain_updater(u.t.app);
  ASSERT_TRUE(updater);
  AvailableUpdate update;
  update.download_url = *support::parse_url(server.url("/package"));
  std::size_t received = 0, finished = 0;
  std::vector<std::optional<std::uint64_t>> totals;
  auto bytes = updater->download(
      update,
      [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        received += chunk;
        totals.push_back(total);
      },
      [&] { ++finished; });
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), package);
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(finished, 1u);
  // With no reports at all, the loop below would pass without checking anything.
  ASSERT_FALSE(totals.empty());
  // An empty optional is unequal to any number, so a chunk reported without its total fails here
  // too.
  for (const auto& total : totals) EXPECT_EQ(total, package.size());
}

}  // namespace
}  // namespace mivra::host::facilities::updater
