// The update key that a build carries: keys/update.pub as it is at each configure, a key given
// on the command line over it, and no build at all from a value that is no minisign public key.
// Each case configures a scratch copy of the project with the real CMake.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_files.hpp"
#include "support/base64.hpp"
#include "support/process.hpp"

namespace mivra::config {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A copy of what configuring the program needs, and a build folder beside it.
class ScratchProject {
 public:
  ScratchProject() {
    fs::create_directories(source());
    for (const char* part : {"CMakeLists.txt", "cmake", "src", "pages", "keys"})
      fs::copy(fs::path(MIVRA_SOURCE_DIR) / part, source() / part, fs::copy_options::recursive);
  }
  fs::path source() const { return dir_.path() / "source"; }
  fs::path build() const { return dir_.path() / "build"; }
  fs::path key_file() const { return source() / "keys" / "update.pub"; }

  // The configure's exit code and what it printed.
  support::ProcessOutput configure(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"-S",
                                     source().string(),
                                     "-B",
                                     build().string(),
                                     "-DMIVRA_BUILD_TESTS=OFF",
                                     "-DMIVRA_BUILD_BENCH=OFF",
                                     "-DMIVRA_BUILD_GTK=OFF"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  support::ProcessOutput run(const std::vector<std::string>& args) const {
    auto done = support::run_and_capture(MIVRA_CMAKE, args);
    if (!done) throw std::runtime_error(done.error());
    return *done;
  }
  // The key in the settings header that the configure wrote.
  std::string configured_key() const {
    const std::string header = read_file(build() / "generated/config/build_settings.hpp");
    const std::string marker = "update_pubkey = \"";
    const auto from = header.find(marker) + marker.size();
    return header.substr(from, header.find('"', from) - from);
  }

 private:
  TempDir dir_{"mivra-update-key"};
};

// A fresh key pair from the minisign tool; gives the public-key file's text.
std::string new_public_key(const fs::path& dir) {
  const std::vector<std::string> args = {
      "-G", "-f", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()};
  auto made = support::run_and_capture("minisign", args);
  if (!made || made->exit_code != 0) throw std::runtime_error("minisign -G failed");
  return read_file(dir / "key.pub");
}

std::string base64(std::string_view text) { return support::base64_encode(text); }

// CMake wraps a long message over several lines; the text is read with every run of blanks
// and line ends as one blank.
bool says(const support::ProcessOutput& output, std::string_view text) {
  std::string flat;
  for (char c : output.err) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!flat.empty() && flat.back() != ' ')) flat += blank ? ' ' : c;
  }
  return flat.find(text) != std::string::npos;
}

TEST(UpdateKey, AReplacedKeyFileReachesTheNextBuild) {
  ScratchProject project;
  TempDir keys;
  const std::string first = new_public_key(keys.path());
  const std::string second = new_public_key(keys.path());
  write_file(project.key_file(), first);
  auto configured = project.configure();
  ASSERT_EQ(configured.exit_code, 0) << configured.out << configured.err;
  EXPECT_EQ(project.configured_key(), base64(first));

  // Only the file changes; the build notices it and configures again before compiling.
  write_file(project.key_file(), second);
  auto built =
      project.run({"--build", project.build().string(), "--target", "mivra_config", "-j4"});
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
  EXPECT_EQ(project.configured_key(), base64(second));
  const std::string library = read_file(project.build() / "src" / "libmivra_config.a");
  EXPECT_NE(library.find(base64(second)), std::string::npos) << "the new key was not compiled";
  EXPECT_EQ(library.find(base64(first)), std::string::npos) << "the old key is still compiled";
}

TEST(UpdateKey, AKeyGivenOnTheCommandLineWinsAndIsCheckedTheSameWay) {
  ScratchProject project;
  TempDir keys;
  const std::string given = new_public_key(keys.path());
  // The file does not count while a key is given.
  write_file(project.key_file(), "");
  auto configured = project.configure({"-DMIVRA_UPDATE_PUBKEY=" + base64(given)});
  ASSERT_EQ(configured.exit_code, 0) << configured.out << configured.err;
  EXPECT_EQ(project.configured_key(), base64(given));

  for (const std::string& bad : {std::string("not base64!"), base64("untrusted comment: x\n")}) {
    auto refused = project.configure({"-DMIVRA_UPDATE_PUBKEY=" + bad});
    EXPECT_NE(refused.exit_code, 0) << bad;
    EXPECT_TRUE(says(refused,
                     "The update key from MIVRA_UPDATE_PUBKEY is not a minisign "
                     "public key"))
        << refused.err;
  }
}

TEST(UpdateKey, AKeyFileThatIsNoPublicKeyStopsTheConfigure) {
  ScratchProject project;
  TempDir keys;
  const std::string good = new_public_key(keys.path());
  const std::string comment = good.substr(0, good.find('\n') + 1);
  const std::string key_line = good.substr(comment.size());
  struct Case {
    const char* name;
    std::string file;
    const char* fault;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"comment only", comment, "its second line is not the base64 of a 42-byte key"},
      {"no comment line", key_line, "it does not start with an untrusted comment line"},
      {"key line not base64", comment + "RWQ*not+base64*\n",
       "its second line is not the base64 of a 42-byte key"},
      {"41 bytes", comment + base64("Ed" + std::string(39, 'k')) + "\n",
       "its second line is not the base64 of a 42-byte key"},
      {"43 bytes", comment + base64("Ed" + std::string(41, 'k')) + "\n",
       "its second line is not the base64 of a 42-byte key"},
      {"another algorithm", comment + base64("EC" + std::string(40, 'k')) + "\n",
       "its key is not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    write_file(project.key_file(), c.file);
    auto refused = project.configure();
    EXPECT_NE(refused.exit_code, 0) << c.name;
    EXPECT_TRUE(says(refused, c.fault)) << c.name << ": " << refused.err;
  }
  // The same shape with the right algorithm passes.
  const std::string shaped = comment + base64("Ed" + std::string(40, 'k')) + "\n";
  write_file(project.key_file(), shaped);
  auto configured = project.configure();
  EXPECT_EQ(configured.exit_code, 0) << configured.err;
  EXPECT_EQ(project.configured_key(), base64(shaped));
}

}  // namespace
}  // namespace mivra::config
