/*
 * Drives install_app_update from the manifest request to the start of the installer, against a
 * local server and signing keys that the tests share. A test publishes a manifest and a package,
 * runs the command and compares the answer, the files left on disk, the recorded launches and the
 * window operations. The launcher is normally set to fail, because a successful start ends the
 * process; that case runs in a child. Its refusal text therefore marks the furthest point an
 * install can reach and still answer.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/os_error.hpp"
#include "update/update_commands.hpp"
#include "update/update_fixture_helpers.hpp"

namespace mivra::update {
namespace {

namespace fs = std::filesystem;
using testing::make_updater_app;
using testing::update_peers;

// Seeing this text in an answer proves that download, signature check and unpacking all succeeded,
// since the start of the installer comes after them.
constexpr std::string_view kRefused = "launcher refused (os error 1)";

// The length of 4 is needed because the literal ends in a NUL, which a string built from the
// pointer alone would drop.
std::string nsis_package() { return std::string("MZ\x90\x00", 4) + "installer bytes"; }
std::string msi_package() {
  return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi bytes";
}

// Every file under `root`, relative to it.
std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  // Directory iteration has no fixed order, so the list is sorted to compare equal to the expected
  // one.
  std::sort(out.begin(), out.end());
  return out;
}

class SignedInstall : public ::testing::Test {
 protected:
  // The server outlives the single test, so routes and requests of an earlier one must not show
  // here. SYSTEMROOT is removed because it decides the path of msiexec, and the tests that expect
  // the bare name would otherwise depend on the machine.
  void SetUp() override {
    update_peers().server->clear();
    ::unsetenv("SYSTEMROOT");
  }

  // Publishes `package` as version `announced` with the signature given (or a fresh one).
  void publish(const std::string& package, const std::string& announced = "1.0.1",
               std::optional<std::string> signature = {}) {
    // Only a missing signature is replaced by a fresh one over exactly these package bytes; an
    // empty string would be published as given.
    auto& server = *update_peers().server;
    server.route(
        "/manifest", 200,
        testing::manifest_for(announced, signature ? *signature : update_peers().key->sign(package))
            .dump());
    server.route("/package", 200, package);
  }

  // Runs the command with an installer start that fails, so that the call answers.
  std::string install(testing::UpdaterApp& u) {
    // Must be set before the command runs: with a launcher that succeeds, the call would end the
    // test program instead of returning.
    u.launcher->failure = std::string(kRefused);
    auto r = install_app_update(u.t.app);
    return r ? "no error" : r.error();
  }

  // Asking for recorded operations as well keeps windows that nobody ever touched from passing as
  // hidden by the install.
  bool windows_hidden(const testing::UpdaterApp& u) {
    return !u.t.backend->window("main")->visible && !u.t.backend->window("overlay")->visible &&
           !u.t.backend->ops().empty();
  }

  testing::TempDir temp;
};

TEST_F(SignedInstall, NoUpdateAnswersWithoutDownloading) {
  auto u = make_updater_app(temp.path());
  update_peers().server->route("/manifest", 204);
  EXPECT_EQ(install(u), "Aucune mise à jour disponible.");
  // The second way to have no update: the manifest is valid and signed, but 1.0.0 is not newer
  // than the running program.
  publish(nsis_package(), "1.0.0");
  EXPECT_EQ(install(u), "Aucune mise à jour disponible.");
  // The package route does exist by now, so a needless download would have succeeded unnoticed
  // without this look at the requests.
  for (const auto& r : update_peers().server->requests()) EXPECT_NE(r.path, "/package");
  EXPECT_TRUE(u.t.backend->ops().empty());
}

TEST_F(SignedInstall, CheckAndUpdaterFailuresAnswerWithoutAnyPrefix) {
  auto u = make_updater_app(temp.path());
  update_peers().server->route("/manifest", 500);
  EXPECT_EQ(install(u), "Could not fetch a valid release JSON from the remote");
  // Changes the settings of the same running application, so they have to be read anew at each
  // call. The empty endpoint list is what gets reported, although the key is no usable one either.
  testing::set_updater_settings(u.t, {{"endpoints", nlohmann::json::array()}, {"pubkey", "x"}});
  EXPECT_EQ(install(u), "Updater does not have any endpoints set.");
}

TEST_F(SignedInstall, DownloadStatusesAndRequest) {
  auto u = make_updater_app(temp.path());
  publish(nsis_package());
  // Replaces the package route only; the manifest and its signature from publish stay valid, so
  // the download is the first step that can fail.
  update_peers().server->route("/package", 404, "gone");
  EXPECT_EQ(install(u),
            "Erreur d'installation: `Download request failed with status: 404 Not Found`");
  // 599 has no registered reason phrase, which brings out the placeholder text in the answer.
  update_peers().server->route("/package", 599, "odd");
  EXPECT_EQ(install(u),
            "Erreur d'installation: `Download request failed with status: 599 <unknown status "
            "code>`");
  EXPECT_TRUE(u.t.backend->ops().empty());
  EXPECT_TRUE(fs::is_empty(temp.path()));

  // 206 counts as success: the package goes on to the installer.
  update_peers().server->route("/package", 206, nsis_package());
  // The body must be the very package that publish signed, as a partial-content answer goes
  // through the same signature check as a full one.
  EXPECT_EQ(install(u), "Erreur d'installation: " + std::string(kRefused));
  auto requests = update_peers().server->requests();
  // An ASSERT, because back() on an empty list is undefined. The manifest is fetched before the
  // package, so the last request is the download.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/package");
  EXPECT_EQ(requests.back().accept, "application/octet-stream");
  EXPECT_EQ(requests.back().user_agent, "mivra-updater/1.0.0");
}

// The signature must fit the key and the bytes, in the prehashed and the legacy form alike. A
// version named in its trusted comment must also equal the announced one as text: "v1.0.2" does
// not match "1.0.2". A comment without a version is accepted. In the case that is not base64,
// symbol 32 at offset 3 is the blank after "not".
TEST_F(SignedInstall, SignatureRules) {
  const auto& key = *update_peers().key;
  const std::string pkg = nsis_package();
  const std::string reached = "Erreur d'installation: " + std::string(kRefused);
  auto mismatch = [](std::string_view signed_version) {
    return "Erreur d'installation: The update was signed for version " +
           std::string(signed_version) +
           " but the update endpoint announced version 1.0.2. The endpoint response may have "
           "been tampered with to force installing a different release.";
  };
  struct Case {
    const char* name;
    std::string package;  // what the server sends
    std::string signature;
    std::string expected;
  } cases[] = {
      {"prehashed", pkg, key.sign(pkg), reached},
      {"legacy", pkg, key.sign(pkg, std::nullopt, true), reached},
      {"another key", pkg, update_peers().other_key->sign(pkg),
       "Erreur d'installation: The signature was created with a different key than the one "
       "provided"},
      {"altered bytes", pkg + "!", key.sign(pkg),
       "Erreur d'installation: The signature verification failed"},
      {"altered bytes, legacy", pkg + "!", key.sign(pkg, std::nullopt, true),
       "Erreur d'installation: The signature verification failed"},
      {"signed for another version", pkg,
       key.sign(pkg, "timestamp:1\tfile:setup.exe\tversion:1.0.1"), mismatch("1.0.1")},
      {"signed for this version", pkg, key.sign(pkg, "timestamp:1\tfile:setup.exe\tversion:1.0.2"),
       reached},
      {"no version piece", pkg, key.sign(pkg, "timestamp:1\tfile:setup.exe"), reached},
      {"signed version with a v", pkg, key.sign(pkg, "timestamp:1\tversion:v1.0.2"),
       mismatch("v1.0.2")},
      {"signature not base64", pkg, "not base64!",
       "Erreur d'installation: Invalid symbol 32, offset 3."},
      {"signature not text", pkg, "/w==",
       "Erreur d'installation: The signature /w== could not be decoded as text. It must be the "
       "base64 form of the contents of the minisign signature file made when the package was "
       "signed."},
      {"signature not minisign", pkg,
       "aGVsbG8=", "Erreur d'installation: Invalid encoding in minisign data"},
  };
  // A fresh folder and application for each case, so that files or window operations of an
  // accepted package cannot blur the checks on a refused one.
  for (const auto& c : cases) {
    testing::TempDir root;
    auto u = make_updater_app(root.path());
    // Announces 1.0.2 rather than the 1.0.1 that publish uses by default, so that the signature
    // made for 1.0.1 stands for a different release that is also newer than the running one.
    update_peers().server->route("/manifest", 200,
                                 testing::manifest_for("1.0.2", c.signature).dump());
    update_peers().server->route("/package", 200, c.package);
    EXPECT_EQ(install(u), c.expected) << c.name;
    if (c.expected != reached) {
      // A refused package touches neither the disk nor the windows.
      EXPECT_TRUE(fs::is_empty(root.path())) << c.name;
      EXPECT_TRUE(u.t.backend->ops().empty()) << c.name;
    }
  }
}

// The package's content decides how it is started: an NSIS program runs directly, an MSI goes
// through msiexec. In a ZIP the first installer by name wins, so alpha.msi is taken although
// zeta.exe was packed first, and one inside a subfolder is not found. An entry that would leave
// the folder refuses the whole archive: even the harmless setup.exe listed before ../evil.exe is
// not left on disk.
TEST_F(SignedInstall, PackageKindsAndWhatIsStarted) {
  struct Case {
    const char* name;
    std::string package;
    std::string expected;            // the answer
    std::vector<std::string> files;  // under the update folder afterwards
    std::string started;             // file started, relative to the update folder
    std::string parameters;          // "{path}" stands for the installer's full path
  } cases[] = {
      {"NSIS",
       nsis_package(),
       std::string(kRefused),
       {},
       "Mivra-Tracker-1.0.1-installer.exe",
       "/P /UPDATE /R /ARGS"},
      {"MSI",
       msi_package(),
       std::string(kRefused),
       {},
       "msiexec.exe",
       "/i \"{path}/Mivra-Tracker-1.0.1-installer.msi\" /passive /promptrestart "
       "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {"ZIP",
       testing::make_zip({{"notes.txt", "read me"}, {"setup.exe", nsis_package()}}),
       std::string(kRefused),
       {"notes.txt", "setup.exe"},
       "setup.exe",
       "/P /UPDATE /R /ARGS"},
      {"ZIP, installer chosen by name",
       testing::make_zip({{"zeta.exe", nsis_package()}, {"alpha.msi", msi_package()}}),
       std::string(kRefused),
       {"alpha.msi", "zeta.exe"},
       "msiexec.exe",
       "/i \"{path}/alpha.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {"ZIP with only a folder",
       testing::make_zip({{"bin/", ""}, {"bin/setup.exe", nsis_package()}}),
       "binary for the current target not found in the archive",
       {"bin/", "bin/setup.exe"},
       "",
       ""},
      {"ZIP leaving the folder",
       testing::make_zip({{"setup.exe", nsis_package()}, {"../evil.exe", nsis_package()}}),
       "the archive entry `../evil.exe` would be written outside the update folder",
       {},
       "",
       ""},
      {"ZIP with an absolute path",
       testing::make_zip({{"/tmp/evil.exe", nsis_package()}}),
       "the archive entry `/tmp/evil.exe` would be written outside the update folder",
       {},
       "",
       ""},
      {"broken ZIP", std::string("PK\x03\x04", 4) + "truncated", "", {}, "", ""},
      {"HTML page", "<!doctype html><p>hello</p>", "invalid updater binary format", {}, "", ""},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    auto u = make_updater_app(root.path());
    publish(c.package);
    std::string got = install(u);
    // An empty expectation stands for an error whose wording is not pinned. It must still carry
    // the prefix and must not be the launcher's, which would mean that the broken archive got as
    // far as a start.
    if (c.expected.empty()) {
      EXPECT_TRUE(got.starts_with("Erreur d'installation: ")) << c.name << ": " << got;
      EXPECT_FALSE(got.ends_with(kRefused)) << c.name;
    } else {
      EXPECT_EQ(got, "Erreur d'installation: " + c.expected) << c.name;
    }
    // An unknown format is refused before the update folder is made, whereas a refused ZIP leaves
    // an empty folder behind; hence the separate check and the early continue.
    if (c.name == std::string("HTML page")) {
      EXPECT_TRUE(fs::is_empty(root.path()));
      continue;
    }
    // One folder "Mivra-Tracker-1.0.1-updater-" and six characters.
    std::vector<fs::path> folders(fs::directory_iterator(root.path()), {});
    // Stops here on any other count, because the lines below index folders[0].
    ASSERT_EQ(folders.size(), 1u) << c.name;
    std::string folder_name = folders[0].filename().string();
    EXPECT_TRUE(folder_name.starts_with("Mivra-Tracker-1.0.1-updater-")) << folder_name;
    EXPECT_EQ(folder_name.size(), std::string("Mivra-Tracker-1.0.1-updater-").size() + 6);
    // A bare installer is removed again when its start fails; extracted files stay.
    EXPECT_EQ(files_under(folders[0]), c.files) << c.name;
    if (c.started.empty()) {
      EXPECT_TRUE(u.launcher->launches.empty()) << c.name;
      continue;
    }
    // The launcher records an attempt even though it then reports failure, so one entry means one
    // try and no retry.
    ASSERT_EQ(u.launcher->launches.size(), 1u) << c.name;
    const auto& launch = u.launcher->launches[0];
    // With SYSTEMROOT unset msiexec goes by its bare name, while any other installer is started by
    // its full path inside the update folder.
    EXPECT_EQ(launch.file,
              c.started == "msiexec.exe" ? fs::path("msiexec.exe") : folders[0] / c.started)
        << c.name;
    std::string parameters = c.parameters;
    // The folder name ends in characters that differ from run to run, so the path can be filled in
    // only now; 6 is the length of "{path}".
    if (auto at = parameters.find("{path}"); at != std::string::npos)
      parameters.replace(at, 6, folders[0].string());
    EXPECT_EQ(launch.parameters, parameters) << c.name;
    // The windows were hidden before the start was tried, and a refused start does not show them
    // again.
    EXPECT_TRUE(windows_hidden(u)) << c.name;
  }
}

TEST_F(SignedInstall, MsiexecComesFromTheSystemFolder) {
  ::setenv("SYSTEMROOT", "C:\\Windows", 1);
  auto u = make_updater_app(temp.path());
  publish(msi_package());
  install(u);
  ::unsetenv("SYSTEMROOT");
  // SYSTEMROOT is removed before this line because a failing ASSERT leaves the test at once and
  // would skip a later reset.
  ASSERT_EQ(u.launcher->launches.size(), 1u);
  // Where the tests run, a backslash is an ordinary character in a path, so this compares the text
  // as a whole and shows that the Windows separators are written out.
  EXPECT_EQ(u.launcher->launches[0].file, fs::path("C:\\Windows\\System32\\msiexec.exe"));
}

TEST_F(SignedInstall, TheProgramsArgumentsReachTheInstaller) {
  auto u = make_updater_app(temp.path(), {"one", "C:\\My Files\\"});
  publish(nsis_package());
  install(u);
  ASSERT_EQ(u.launcher->launches.size(), 1u);
  // The closing backslash of the folder is doubled so that it does not escape the quote after it;
  // the installer reads back a single one.
  EXPECT_EQ(u.launcher->launches[0].parameters, "/P /UPDATE /R /ARGS one \"C:\\My Files\\\\\"");
}

TEST_F(SignedInstall, OnThisSystemTheInstallerIsRefusedAndTheProgramGoesOn) {
  host::AppBuilder builder;
  // Only the temporary root is set and no launcher is given, so the facility's own one is used and
  // answers as it does on this system.
  builder.register_facility(std::make_unique<host::facilities::updater::UpdaterFacility>(
      host::facilities::updater::UpdaterFacility::Options{.temp_root = temp.path()}));
  testing::TestApp t = testing::make_test_app(std::move(builder));
  testing::set_updater_settings(t, {{"endpoints", {update_peers().server->url("/manifest")}},
                                    {"pubkey", update_peers().key->pubkey_base64()}});
  publish(nsis_package());
  auto r = install_app_update(t.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Erreur d'installation: Windows installers cannot be started on this system (os "
            "error 8)");
  // The failed start comes back as an ordinary error and the main window still exists, so the user
  // can go on working.
  EXPECT_TRUE(t.app.get_window("main").has_value());
}

// Only an install needs the temporary folder: a system that cannot name one still checks,
// and the install fails where it would create its folder.
TEST_F(SignedInstall, WithoutATemporaryFolderTheCheckStillAnswers) {
  const std::string missing = (temp.path() / "missing").string();
  const char* old = std::getenv("TMPDIR");
  // The value is copied at once, because the pointer from getenv may no longer be valid after the
  // setenv below.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TMPDIR", missing.c_str(), 1);
  std::error_code ec;
  (void)fs::temp_directory_path(ec);
  // Makes sure that the setup really takes the temporary folder away: temp_directory_path fails
  // when TMPDIR names no directory. The error code is kept for the comparison at the end.
  ASSERT_TRUE(ec);

  host::AppBuilder builder;
  // Built without options, so no temporary root is given and the system has to be asked for one.
  builder.register_facility(std::make_unique<host::facilities::updater::UpdaterFacility>());
  testing::TestApp t = testing::make_test_app(std::move(builder));
  testing::set_updater_settings(t, {{"endpoints", {update_peers().server->url("/manifest")}},
                                    {"pubkey", update_peers().key->pubkey_base64()}});
  publish(nsis_package());
  auto checked = check_app_update(t.app);
  // Both results are only stored here and judged after TMPDIR is restored, so that a failing
  // ASSERT cannot leave the bad value to later tests.
  auto installed = install_app_update(t.app);
  if (saved)
    ::setenv("TMPDIR", saved->c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ((*checked)["version"], "1.0.1");
  ASSERT_FALSE(installed);
  // Builds the expected text from the error met above, so that no number or wording of one system
  // is fixed here.
  EXPECT_EQ(installed.error(), "Erreur d'installation: " + support::os_error_text(ec.value()));
  EXPECT_TRUE(t.backend->ops().empty());  // refused before the clean-up hid anything
}

TEST_F(SignedInstall, AStartedInstallerEndsTheProgramWithCodeZero) {
  // The launch happens in a child whose memory the test cannot see, so the launcher writes it to
  // this file. It lies outside root, where the update folder must be the only entry.
  const fs::path record = temp.path() / "launch-record";
  const fs::path root = temp.path() / "tmp";
  fs::create_directories(root);
  publish(nsis_package());
  update_peers();  // the peers start before the child is made
  // The child leaves with 0 only if the install itself ends the process after the start; should
  // the call return, the code is 3 and the message tells why.
  EXPECT_EXIT(
      {
        auto u = make_updater_app(root, {}, record);
        (void)install_app_update(u.t.app);
        std::fprintf(stderr, "install_app_update came back\n");
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<fs::path> folders(fs::directory_iterator(root), {});
  ASSERT_EQ(folders.size(), 1u);
  const fs::path installer = folders[0] / "Mivra-Tracker-1.0.1-installer.exe";
  // Unlike after a refused start, the bare installer must stay on disk, since the process just
  // started still needs it.
  EXPECT_EQ(testing::read_file(installer), nsis_package());
  EXPECT_EQ(testing::read_file(record), installer.string() + "\n/P /UPDATE /R /ARGS\n");
}

}  // namespace
}  // namespace mivra::update
