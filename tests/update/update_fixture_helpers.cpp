/*
 * Sets up what the update tests share: one set of certificates, server and signing keys per
 * process, and applications whose updater is configured for them. make_updater_app registers the
 * facility with a RecordingLauncher in place of a real installer start, then points the settings
 * at the shared server and key. The manifests made here name that same server, so a check and the
 * download after it stay on the local machine.
 */
#include "update/update_fixture_helpers.hpp"

#include <cstdlib>
#include <fstream>

#include "common/deep_json.hpp"
#include "host/app_state.hpp"

namespace mivra::testing {

UpdatePeers& update_peers() {
  // Built on the first call, and thread-safe as a function-local static. The certificates come
  // first because the trust setting and the server both need their paths.
  static const std::unique_ptr<UpdatePeers> peers = [] {
    auto p = std::make_unique<UpdatePeers>();
    p->certs = make_test_certificates(p->dir.path());
    ::setenv("SSL_CERT_FILE", p->certs.ca_cert.c_str(), 1);
    p->server = std::make_unique<HttpsServer>(p->dir.path() / "server", p->certs.server_cert,
                                              p->certs.server_key);
    p->key = std::make_unique<MinisignKey>(p->dir.path() / "key");
    p->other_key = std::make_unique<MinisignKey>(p->dir.path() / "other-key");
    return p;
  }();
  return *peers;
}

std::expected<void, std::string> RecordingLauncher::launch(const std::filesystem::path& file,
                                                           const std::string& parameters) {
  // Recorded before the answer is chosen, so a refused start counts too. The stream closes at the
  // end of its block, so the file is complete even if the caller then ends the process.
  launches.push_back({file, parameters});
  if (!record_.empty()) {
    std::ofstream out(record_, std::ios::binary | std::ios::trunc);
    out << file.string() << '\n' << parameters << '\n';
  }
  if (failure) return std::unexpected(*failure);
  return {};
}

UpdaterApp make_updater_app(const std::filesystem::path& temp_root,
                            std::vector<std::string> program_args,
                            std::filesystem::path launch_record) {
  auto launcher = std::make_shared<RecordingLauncher>(std::move(launch_record));
  host::AppBuilder builder;
  builder.register_facility(std::make_unique<host::facilities::updater::UpdaterFacility>(
      host::facilities::updater::UpdaterFacility::Options{
          .launcher = launcher, .temp_root = temp_root, .program_args = std::move(program_args)}));
  // The facility and the test hold the same launcher, so a `failure` set later still takes effect.
  UpdaterApp u{make_test_app(std::move(builder)), launcher, temp_root};
  auto& peers = update_peers();
  set_updater_settings(
      u.t,
      {{"endpoints",
        {peers.server->url("/manifest?target={{target}}&current_version={{current_version}}")}},
       {"pubkey", peers.key->pubkey_base64()}});
  return u;
}

void set_updater_settings(const TestApp& t, nlohmann::ordered_json settings) {
  // Nothing is merged: a key missing from `settings` is gone afterwards.
  t.keep->context.configuration.plugins["updater"] = std::move(settings);
}

nlohmann::json manifest_for(const std::string& version, const std::string& signature) {
  return {{"version", version},
          {"notes", "Corrections"},
          {"pub_date", "2025-03-04T05:06:07Z"},
          {"platforms",
           {{"windows-x86_64-nsis",
             {{"url", update_peers().server->url("/package")}, {"signature", signature}}}}}};
}

std::string manifest_with_nested_member(std::size_t depth, const std::string& signature) {
  std::string text = manifest_for("1.0.1", signature).dump();
  // Takes off the closing brace so that one more member can be appended as text; the brace is put
  // back at the end.
  text.pop_back();
  return text + R"(,"extra":)" + nested_json(depth) + "}";
}

}  // namespace mivra::testing
