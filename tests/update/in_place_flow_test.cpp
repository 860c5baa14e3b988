#include <gtest/gtest.h>

#include <thread>

#include "common/reaped_children.hpp"
#include "in_place_helpers.hpp"
#include "update/powershell.hpp"
#include "update/update_commands.hpp"

namespace mivra::update {
namespace {

using namespace in_place_test;

constexpr std::string_view kSuccess =
    "Mise à jour interne appliquée avec succès ! Redémarrage en cours...";
constexpr std::string_view kPackageFailed = "Échec du téléchargement du paquet de mise à jour.";
constexpr std::string_view kNoSuchFile = "No such file or directory (os error 2)";

using Command = std::expected<std::string, std::string> (*)(const host::ApplicationHandle&,
                                                            const std::string&);
const Command kCommands[] = {apply_in_place_update, download_and_launch_installer};

// A user temporary folder with an apostrophe in its name, as TMPDIR for the test.
class InPlaceUpdate : public ::testing::Test {
 protected:
  InPlaceUpdate() : temp_("mivra-i9-l'atelier"), tmpdir_("TMPDIR", temp_.path().string()) {}

  fs::path target() const { return temp_.path() / "mivra_internal_update.exe"; }
  fs::path make_installer(bool sign) {
    const fs::path plain = work_.path() / "plain.exe", signed_file = work_.path() / "signed.exe";
    write_file(plain, make_pe(8192));
    if (!sign) return plain;
    signer_.sign(plain, signed_file);
    return signed_file;
  }
  // The URL that the download script was given, read back from the recorded script.
  std::string downloaded_url(std::size_t run) const {
    return read_single_quoted(ps_.runs("download").at(run).at(4)).at(1);
  }

  FakePowershell ps_;
  TestSigner signer_;
  TempDir work_, temp_;
  ScopedEnv tmpdir_;
  host::Application app_ = make_app();
};

TEST_F(InPlaceUpdate, FinalUrlRuleAndTheDownloadArguments) {
  ps_.set_fixture(make_installer(/*sign=*/false));
  struct Case {
    std::string url, final_url;
    bool downloaded;  // whether the stand-in could fetch the address it was given
  };
  const Case cases[] = {
      {"https://cdn.example/setup.exe", "https://cdn.example/setup.exe", true},
      {"http://cdn.example/setup.exe", "http://cdn.example/setup.exe", true},
      {"http://", "http://", false},
      {"HTTPS://cdn.example/setup.exe", "http://localhost:3000HTTPS://cdn.example/setup.exe",
       false},
      {" https://cdn.example/setup.exe", "http://localhost:3000 https://cdn.example/setup.exe",
       false},
      {"/downloads/setup.exe", "http://localhost:3000/downloads/setup.exe", true},
      {"setup.exe", "http://localhost:3000setup.exe", false},
      {"", "http://localhost:3000", true},
  };
  for (const auto& c : cases) {
    for (Command command : kCommands) {
      ps_.clear_runs();
      fs::remove(target());
      auto answer = command(app_.handle(), c.url);
      ASSERT_FALSE(answer) << c.url;
      // Unsigned, whether it arrived or not: the same answer, and no install follows.
      EXPECT_EQ(answer.error(), kPackageFailed) << c.url;
      EXPECT_EQ(fs::exists(target()), c.downloaded) << c.url;
      ASSERT_EQ(ps_.runs("download").size(), 1u);
      EXPECT_EQ(downloaded_url(0), c.final_url);
    }
  }
  EXPECT_EQ(ps_.runs("download").front(),
            powershell_arguments(download_script("http://localhost:3000", target().string())));
  EXPECT_TRUE(ps_.runs("install").empty());
}

TEST_F(InPlaceUpdate, SignedInstallerIsHandedToTheInstallScript) {
  ps_.set_fixture(make_installer(/*sign=*/true));
  auto answer = apply_in_place_update(app_.handle(), "https://cdn.example/setup.exe");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, kSuccess);
  ASSERT_TRUE(ps_.wait_for_runs("install", 1));
  EXPECT_EQ(ps_.runs("install").front(),
            powershell_arguments(install_script(target().string(), own_executable().string())));

  // The script now owns the file: a second update must neither remove nor replace it.
  auto second = download_and_launch_installer(app_.handle(), "https://cdn.example/setup.exe");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Une mise à jour interne est déjà en cours : veuillez patienter.");
  EXPECT_EQ(ps_.runs("download").size(), 1u);
}

TEST_F(InPlaceUpdate, DownloadAndLaunchInstallerAnswersTheSame) {
  ps_.set_fixture(make_installer(/*sign=*/true));
  auto answer = download_and_launch_installer(app_.handle(), "/setup.exe");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, kSuccess);
  ASSERT_TRUE(ps_.wait_for_runs("install", 1));
  EXPECT_EQ(downloaded_url(0), "http://localhost:3000/setup.exe");
}

// A signed installer left by an earlier failed update must not stand in for a download that
// brought nothing.
TEST_F(InPlaceUpdate, StaleInstallerIsRemovedBeforeTheDownload) {
  fs::copy_file(make_installer(/*sign=*/true), target());
  auto answer = apply_in_place_update(app_.handle(), "https://cdn.example/setup.exe");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kPackageFailed);
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_TRUE(ps_.runs("install").empty());
}

TEST_F(InPlaceUpdate, ErrorsOfTheStartsAreAnsweredWithTheirText) {
  const std::string nul_url("https://cdn.example/a\0b.exe", 26);
  auto nul = apply_in_place_update(app_.handle(), nul_url);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(),
            "Erreur de téléchargement: nul byte found in provided data at position: " +
                std::to_string(download_script(nul_url, target().string()).find('\0')));
  EXPECT_TRUE(ps_.runs("download").empty());

  // PowerShell vanishes after the download: the install script cannot start.
  ps_.set_fixture(make_installer(/*sign=*/true));
  ps_.vanish_after_download();
  auto launch = apply_in_place_update(app_.handle(), "https://cdn.example/setup.exe");
  ASSERT_FALSE(launch);
  EXPECT_EQ(launch.error(),
            "Erreur lors de l'application de la mise à jour: " + std::string(kNoSuchFile));

  // A failure leaves nothing behind that blocks the next call, which starts over.
  auto again = apply_in_place_update(app_.handle(), "https://cdn.example/setup.exe");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Erreur de téléchargement: " + std::string(kNoSuchFile));

  ScopedEnv not_a_folder("TMPDIR", target().string());
  write_file(target(), "x");
  auto no_temp = apply_in_place_update(app_.handle(), "https://cdn.example/setup.exe");
  ASSERT_FALSE(no_temp);
  EXPECT_EQ(no_temp.error(), "Not a directory (os error 20)");
}

// PowerShell downloads and ends, but its exit code cannot be read. Read as exit code 0, the
// unsigned download would go on to the signature check, whose wait fails alike and would read
// as a pass: an installer nobody verified would run.
TEST_F(InPlaceUpdate, AFailedWaitForTheDownloadIsADownloadError) {
  ps_.set_fixture(make_installer(/*sign=*/false));
  testing::ChildrenReapedElsewhere reaped;
  for (Command command : kCommands) {
    auto answer = command(app_.handle(), "https://cdn.example/setup.exe");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Erreur de téléchargement: No child processes (os error 10)");
  }
  EXPECT_EQ(ps_.runs("download").size(), 2u);
  EXPECT_TRUE(ps_.runs("install").empty());
}

TEST_F(InPlaceUpdate, SecondUpdateWhileOneIsUnderWayIsRefused) {
  const fs::path release = work_.path() / "release";
  ps_.hold_downloads_until(release);
  std::expected<std::string, std::string> first;
  std::thread running([&] { first = apply_in_place_update(app_.handle(), "https://a/1.exe"); });
  ASSERT_TRUE(ps_.wait_for_runs("download", 1));

  auto second = download_and_launch_installer(app_.handle(), "https://a/2.exe");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Une mise à jour interne est déjà en cours : veuillez patienter.");

  write_file(release, "");
  running.join();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), kPackageFailed);
  auto third = apply_in_place_update(app_.handle(), "https://a/3.exe");
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), kPackageFailed);
  EXPECT_EQ(ps_.runs("download").size(), 2u);
}

}  // namespace
}  // namespace mivra::update
