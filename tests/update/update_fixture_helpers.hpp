#pragma once
// The peers shared by the update tests, and an application whose updater talks to them.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/test_app.hpp"
#include "host/facilities/updater/updater.hpp"
#include "update/update_server_helpers.hpp"

namespace mivra::testing {

struct UpdatePeers {
  TempDir dir;
  TestCertificates certs;
  std::unique_ptr<HttpsServer> server;  // issued by the test CA, which the process trusts
  std::unique_ptr<MinisignKey> key;
  std::unique_ptr<MinisignKey> other_key;
};

// Made once per test program; SSL_CERT_FILE points this process at the test CA.
UpdatePeers& update_peers();

// Records each start of an installer (also into a file, for checks after the process ended)
// and answers with `failure` when set.
class RecordingLauncher : public host::facilities::updater::InstallerLauncher {
 public:
  struct Launch {
    std::filesystem::path file;
    std::string parameters;
  };
  explicit RecordingLauncher(std::filesystem::path record = {}) : record_(std::move(record)) {}
  std::expected<void, std::string> launch(const std::filesystem::path& file,
                                          const std::string& parameters) override;
  std::vector<Launch> launches;
  std::optional<std::string> failure;

 private:
  std::filesystem::path record_;
};

struct UpdaterApp {
  TestApp t;
  std::shared_ptr<RecordingLauncher> launcher;
  std::filesystem::path temp_root;
};

// An application with the updater facility on the headless backend; its endpoint is the
// test server's "/manifest" with the two template values, its key the test key.
UpdaterApp make_updater_app(const std::filesystem::path& temp_root,
                            std::vector<std::string> program_args = {},
                            std::filesystem::path launch_record = {});

// Replaces the updater settings object.
void set_updater_settings(const TestApp& t, nlohmann::ordered_json settings);

// The manifest that announces `version` with one platform entry for the test server's
// "/package".
nlohmann::json manifest_for(const std::string& version, const std::string& signature);

// The text of manifest_for("1.0.1", signature) with one more member, "extra", nested `depth`
// levels deep.
std::string manifest_with_nested_member(std::size_t depth, const std::string& signature = "c2ln");

}  // namespace mivra::testing
