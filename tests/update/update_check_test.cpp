/*
 * Runs check_app_update against a local HTTPS server and compares its answer, flattened to one
 * string, with the text expected for it. Most tests script the server's "/manifest" route and then
 * let answer() build a fresh application, so that no settings carry over between checks. The
 * server is shared by the whole process, and SetUp therefore empties its routes and request log
 * before each test. Tests about endpoints, trust or simultaneous checks build one application
 * themselves and reuse it.
 */
#include <gtest/gtest.h>

#include "update/update_commands.hpp"
#include "update/update_fixture_helpers.hpp"

namespace mivra::update {
namespace {

using nlohmann::json;
using testing::make_updater_app;
using testing::update_peers;

// Answers are compared as text, so the order of the members and the lack of spaces count too.
// Without an update all five members are still there, four of them null.
constexpr std::string_view kNoUpdate =
    R"({"available":false,"version":null,"current_version":null,"body":null,"date":null})";
// Stands before the failures of a check. Unusable updater settings and the answer of
// install_app_update come without it.
constexpr std::string_view kPrefix = "Erreur lors de la recherche de mise à jour: ";

class UpdateCheck : public ::testing::Test {
 protected:
  // The server outlives the test: a route left by an earlier one would still answer, and its
  // logged requests would spoil the counts.
  void SetUp() override { update_peers().server->clear(); }

  // The command's answer: the compact JSON text, or the error text.
  std::string answer() {
    // Declared before the application so that it is destroyed after it; the application uses this
    // folder as its temporary root.
    testing::TempDir temp;
    auto u = make_updater_app(temp.path());
    auto r = check_app_update(u.t.app);
    // The "error: " mark keeps a failure from being taken for an answer that happens to hold the
    // same text.
    return r ? r->dump() : "error: " + r.error();
  }

  // Setting the route again replaces the earlier manifest, so this can be called in a loop without
  // clearing the server.
  std::string answer_to(const json& manifest) {
    update_peers().server->route("/manifest", 200, manifest.dump());
    return answer();
  }

  // `rest` is the raw JSON text of the members after current_version, and nothing is escaped here,
  // so callers pass it already escaped. With "1.0.1" and "body":null,"date":null the result is
  // {"available":true,"version":"1.0.1","current_version":"1.0.0","body":null,"date":null}.
  static std::string available(std::string_view version, std::string_view rest) {
    return R"({"available":true,"version":")" + std::string(version) +
           R"(","current_version":"1.0.0",)" + std::string(rest) + "}";
  }
  static std::string error(std::string_view text) {
    return "error: " + std::string(kPrefix) + std::string(text);
  }
};

TEST_F(UpdateCheck, NoContentMeansNoUpdateAndTheRequestCarriesTheTemplateValues) {
  update_peers().server->route("/manifest", 204);
  EXPECT_EQ(answer(), kNoUpdate);
  auto requests = update_peers().server->requests();
  // One check must send one request; the assertion also guards the indexing below.
  ASSERT_EQ(requests.size(), 1u);
  // The server picks its route without the query but logs the path with it, which is how the
  // filled-in template values can be seen here.
  EXPECT_EQ(requests[0].path, "/manifest?target=windows&current_version=1.0.0");
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[0].user_agent, "mivra-updater/1.0.0");
}

TEST_F(UpdateCheck, ManifestsAndTheirAnswers) {
  // The port is known only once the server runs, so the address is built here. No "/package" route
  // is set, so the answers below rest on the manifest alone.
  const std::string url = update_peers().server->url("/package");
  const json entry = {{"url", url}, {"signature", "c2ln"}};
  // Works on its own copy of the manifest and files the entry under the first of the two platform
  // keys that the updater tries.
  auto with_platform = [&](json m) {
    m["platforms"] = {{"windows-x86_64-nsis", entry}};
    return m;
  };
  // The tail of an answer whose manifest has no notes and no pub_date; explicit nulls give the
  // same text.
  const std::string plain = R"("body":null,"date":null)";
  // The versions are compared with the running 1.0.0: 1.0.1-beta.1 is newer and 1.0.0-beta.2
  // older, as a pre-release ranks below its release. Build metadata decides between otherwise
  // equal versions, so 1.0.0+build.5 counts as an update.
  struct Case {
    const char* name;
    // `name` is another spelling of `version`, and giving both is a duplicate even when one is
    // null. The platform entry is looked up before the versions are compared: a manifest for 1.0.0
    // with only a Linux entry is an error, not "no update".
    json manifest;
    // Dates keep the offset they were given in and are not converted to UTC. The hour loses its
    // leading zero and the fraction its trailing ones, but one digit stays: 05:06:07Z becomes
    // 5:06:07.0 +00:00:00, and .250 becomes .25.
    std::string expected;
  } cases[] = {
      {"same version", with_platform({{"version", "1.0.0"}}), std::string(kNoUpdate)},
      {"leading v", with_platform({{"version", "v1.0.1"}}), available("1.0.1", plain)},
      {"several leading v", with_platform({{"version", "vv1.0.1"}}), available("1.0.1", plain)},
      {"newer pre-release", with_platform({{"version", "1.0.1-beta.1"}}),
       available("1.0.1-beta.1", plain)},
      {"older pre-release", with_platform({{"version", "1.0.0-beta.2"}}), std::string(kNoUpdate)},
      {"older version", with_platform({{"version", "0.9.9"}}), std::string(kNoUpdate)},
      {"build metadata breaks the tie", with_platform({{"version", "1.0.0+build.5"}}),
       available("1.0.0+build.5", plain)},
      {"name instead of version", with_platform({{"name", "1.0.1"}}), available("1.0.1", plain)},
      {"name and version", with_platform({{"name", "1.0.1"}, {"version", "1.0.1"}}),
       error("duplicate field `version`")},
      {"name beside a null version", with_platform({{"name", "1.0.1"}, {"version", nullptr}}),
       error("duplicate field `version`")},
      {"version beside a null name", with_platform({{"name", nullptr}, {"version", "1.0.1"}}),
       error("duplicate field `version`")},
      {"no version", with_platform({{"notes", "x"}}), error("missing field `version`")},
      {"second platform key",
       {{"version", "1.0.1"}, {"platforms", {{"windows-x86_64", entry}}}},
       available("1.0.1", plain)},
      {"top-level url and signature",
       {{"version", "1.0.1"}, {"url", url}, {"signature", "c2ln"}},
       available("1.0.1", plain)},
      {"neither platforms nor url",
       {{"version", "1.0.1"}},
       error("the `url` field was not set on the updater response")},
      {"url without signature",
       {{"version", "1.0.1"}, {"url", url}},
       error("the `signature` field was not set on the updater response")},
      {"no entry for this program, even when not newer",
       {{"version", "1.0.0"}, {"platforms", {{"linux-x86_64", entry}}}},
       error("None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` "
             "were found in the response `platforms` object")},
      {"null notes and date",
       with_platform({{"version", "1.0.1"}, {"notes", nullptr}, {"pub_date", nullptr}}),
       available("1.0.1", plain)},
      {"notes kept as written",
       with_platform({{"version", "1.0.1"}, {"notes", "Café \"rapide\"\n- fix"}}),
       available("1.0.1", R"("body":"Café \"rapide\"\n- fix","date":null)")},
      {"whole second", with_platform({{"version", "1.0.1"}, {"pub_date", "2025-03-04T05:06:07Z"}}),
       available("1.0.1", R"("body":null,"date":"2025-03-04 5:06:07.0 +00:00:00")")},
      {"fraction and positive offset",
       with_platform({{"version", "1.0.1"}, {"pub_date", "2025-11-20T18:30:00.250+01:00"}}),
       available("1.0.1", R"("body":null,"date":"2025-11-20 18:30:00.25 +01:00:00")")},
      {"nanoseconds and negative offset",
       with_platform({{"version", "1.0.1"}, {"pub_date", "2025-01-02T03:04:05.123456789-05:30"}}),
       available("1.0.1", R"("body":null,"date":"2025-01-02 3:04:05.123456789 -05:30:00")")},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the others; the name tells which it
  // was.
  for (const auto& c : cases) EXPECT_EQ(answer_to(c.manifest), c.expected) << c.name;
}

TEST_F(UpdateCheck, AnInvalidPublicationDateFailsTheCheck) {
  // The date is well formed but 30 February does not exist. The other members are usable, so the
  // date alone can cause the failure.
  auto got = answer_to({{"version", "1.0.1"},
                        {"pub_date", "2025-02-30T10:00:00Z"},
                        {"url", update_peers().server->url("/package")},
                        {"signature", "c2ln"}});
  // Only the start is compared; the rest is the detail of what was wrong with the value.
  EXPECT_TRUE(got.starts_with(error("invalid value for `pub_date`: "))) << got;
}

TEST_F(UpdateCheck, StatusesOutsideSuccessAndBodiesThatAreNotJson) {
  for (int status : {404, 500}) {
    // The body is valid JSON that names a newer version but has no url. The expected text speaks
    // of neither, so the status alone settles the answer.
    update_peers().server->route("/manifest", status, "{\"version\":\"9.0.0\"}");
    EXPECT_EQ(answer(), error("Could not fetch a valid release JSON from the remote")) << status;
  }
  // With status 200 it is now the body that fails.
  update_peers().server->route("/manifest", 200, "<html>nope</html>");
  auto got = answer();
  EXPECT_TRUE(got.starts_with(error("error decoding response body"))) << got;
}

TEST_F(UpdateCheck, AManifestNestedPastTheLimitIsABodyThatIsNotJson) {
  const std::string refused = "error decoding response body: JSON nested deeper than 512 levels";
  // The manifest object is itself one level, so a member nested 511 deep makes 512 and is still
  // read, while this one is far beyond the limit.
  update_peers().server->route("/manifest", 200, testing::manifest_with_nested_member(100'000));
  EXPECT_EQ(answer(), error(refused));
  // The install runs the same check first and answers its failure as it stands.
  testing::TempDir temp;
  auto u = make_updater_app(temp.path());
  auto installed = install_app_update(u.t.app);
  // The same text as above, without the French prefix.
  EXPECT_EQ(installed ? "no error" : installed.error(), refused);

  // At the edge of the limit the manifest is read as any other.
  update_peers().server->route("/manifest", 200, testing::manifest_with_nested_member(511));
  EXPECT_EQ(answer(),
            available("1.0.1", R"("body":"Corrections","date":"2025-03-04 5:06:07.0 +00:00:00")"));
}

TEST_F(UpdateCheck, TransportFailuresCarryTheClientText) {
  auto& peers = update_peers();
  testing::TempDir temp;
  auto u = make_updater_app(temp.path());
  // Puts another endpoint into the same application and checks at once, which works because the
  // settings are read again for the next check. The result carries no "error: " mark, so a failure
  // starts directly with the prefix.
  auto check_at = [&](const std::string& endpoint) {
    testing::set_updater_settings(
        u.t, {{"endpoints", {endpoint}}, {"pubkey", peers.key->pubkey_base64()}});
    auto r = check_app_update(u.t.app);
    return r ? r->dump() : r.error();
  };
  // If one of the refused connections to this server did get through, the answer would be
  // kNoUpdate and the prefix would be missing.
  peers.server->route("/manifest", 204);

  // Nothing listens on port 1.
  auto unreachable = check_at("https://localhost:1/manifest");
  EXPECT_TRUE(unreachable.starts_with(kPrefix)) << unreachable;
  // The rest of the wording belongs to the HTTP client, so only the address is looked for in it.
  EXPECT_NE(unreachable.find("localhost:1"), std::string::npos) << unreachable;

  // The certificate names "localhost", not the address.
  auto wrong_host =
      check_at("https://127.0.0.1:" + std::to_string(peers.server->port()) + "/manifest");
  EXPECT_TRUE(wrong_host.starts_with(kPrefix)) << wrong_host;

  // A server whose certificate nobody vouches for.
  testing::HttpsServer untrusted(peers.dir.path() / "untrusted", peers.certs.self_signed_cert,
                                 peers.certs.self_signed_key);
  // This certificate names "localhost" as well, so the host name fits and only the missing trust
  // can stop the connection.
  auto self_signed = check_at(untrusted.url("/manifest"));
  EXPECT_TRUE(self_signed.starts_with(kPrefix)) << self_signed;
  EXPECT_NE(self_signed.find("certificate"), std::string::npos) << self_signed;
  // The server logs a request before it answers, so an empty log means that the client gave up
  // before sending one.
  EXPECT_TRUE(untrusted.requests().empty());

  // The same checks pass for the trusted server.
  EXPECT_EQ(check_at(peers.server->url("/manifest")), kNoUpdate);
}

TEST_F(UpdateCheck, UpdaterSettingsThatGiveNoUpdaterAnswerWithoutThePrefix) {
  testing::TempDir temp;
  auto u = make_updater_app(temp.path());
  const std::string key = update_peers().key->pubkey_base64();
  struct Case {
    nlohmann::ordered_json settings;
    // Empty when the check is to succeed. An empty endpoint list and a missing one give the same
    // error.
    std::string expected;
  } cases[] = {
      {{{"endpoints", json::array()}, {"pubkey", key}}, "Updater does not have any endpoints set."},
      {{{"pubkey", key}}, "Updater does not have any endpoints set."},
      {{{"endpoints", {update_peers().server->url("/manifest")}}, {"pubkey", key}}, ""},
      {{{"endpoints", {"http://localhost:3000/manifest"}}, {"pubkey", key}},
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  // Needed by the third case, the one whose endpoint is this server.
  update_peers().server->route("/manifest", 204);
  for (const auto& c : cases) {
    testing::set_updater_settings(u.t, c.settings);
    auto r = check_app_update(u.t.app);
    EXPECT_EQ(r ? std::string() : r.error(), c.expected) << c.settings.dump();
  }
}

TEST_F(UpdateCheck, TwoChecksAtOnceAnswerIndependently) {
  update_peers().server->route("/manifest", 200, testing::manifest_for("1.0.1", "c2ln").dump());
  testing::TempDir temp;
  auto u = make_updater_app(temp.path());
  // Both tasks hold `u` by reference, so both must be waited for before this scope ends.
  auto a = u.t.app.runtime().spawn([&] { EXPECT_TRUE(check_app_update(u.t.app)); });
  auto b = u.t.app.runtime().spawn([&] { EXPECT_TRUE(check_app_update(u.t.app)); });
  a.wait();
  b.wait();
  // Two requests show that neither check was answered with the other's result.
  EXPECT_EQ(update_peers().server->requests().size(), 2u);
}

}  // namespace
}  // namespace mivra::update
