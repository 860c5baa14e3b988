/*
 * Pins the command lines handed to NSIS and MSI installers, the detection of a package's kind from
 * its first bytes, and the clean-up after a failed write. The parameter tests compare whole joined
 * strings, so order and quoting count as much as content. The write test runs in a child process,
 * since it lowers a process-wide limit that must not reach the other tests.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/facilities/updater/installer_parameters.hpp"
#include "host/facilities/updater/package.hpp"
#include "update/in_place_helpers.hpp"

namespace mivra::host::facilities::updater {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// An argument is quoted when it is empty or holds a blank, a tab or a slash; the slash keeps it
// from looking like an installer switch. Backslashes double only before a quote: the two in front
// of the quote in the last argument become five, 2*2+1, and the one ending the "My Files" path
// becomes two before the closing quote.
TEST(InstallerParameters, NsisListsByModeWithQuotedProgramArguments) {
  struct Case {
    InstallMode mode;
    std::vector<std::string> own, extra;
    std::string expected;
  } cases[] = {
      {InstallMode::Passive, {}, {}, "/P /UPDATE /R /ARGS"},
      {InstallMode::Passive,
       {"one", "C:\\My Files\\"},
       {},
       "/P /UPDATE /R /ARGS one \"C:\\My Files\\\\\""},
      {InstallMode::Passive,
       {"", "a/b", "tab\there", "say \"hi\"", "back\\\\\"q"},
       {},
       "/P /UPDATE /R /ARGS \"\" \"a/b\" \"tab\there\" \"say \\\"hi\\\"\" back\\\\\\\\\\\"q"},
      {InstallMode::Quiet, {"x"}, {"/D=C:\\App"}, "/S /UPDATE /R /ARGS x /D=C:\\App"},
      {InstallMode::BasicUi, {}, {"/NCRC"}, "/UPDATE /ARGS /NCRC"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_parameters(nsis_parameters(c.mode, c.own, c.extra)), c.expected) << c.expected;
  // With the last parameter false the installer is not asked to restart the program, so /R and
  // /ARGS go, and the program's own "x" with them.
  EXPECT_EQ(join_parameters(
                nsis_parameters(InstallMode::Passive, std::vector<std::string>{"x"}, {}, false)),
            "/P /UPDATE");
}

// The result is placed inside a quoted property value, so a surrounding quote is written as two
// and a quote of the argument itself as four. For --name="x y" that gives 2+4 = 6 on either side.
// An argument that starts with a dash and has an equals sign is quoted after the sign only;
// without the dash, as in "key=a value", it is quoted whole.
TEST(InstallerParameters, MsiArgumentEscaping) {
  struct Case {
    std::string arg, expected;
  } cases[] = {
      {"", R"("""")"},
      {"plain", "plain"},
      {"C:\\My Files\\", R"(""C:\My Files\"")"},
      {R"(say "hi")", R"(""say """"hi"""""")"},
      {R"(q"uote)", R"(""q""""uote"")"},
      {"-key=a value", R"(-key=""a value"")"},
      {R"(--name="x y")", R"(--name=""""""x y"""""")"},
      {"-noequals value", R"(""-noequals value"")"},
      {"-k=v", "-k=v"},
      {"key=a value", R"(""key=a value"")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_msi_argument(c.arg), c.expected) << c.arg;
}

TEST(InstallerParameters, MsiListQuotesThePathAndCarriesTheRelaunchArguments) {
  std::vector<std::string> own = {"one", "two words"};
  EXPECT_EQ(join_parameters(msi_parameters(InstallMode::Passive, "/tmp/A B/setup.msi", own, {})),
            R"(/i "/tmp/A B/setup.msi" /passive /promptrestart AUTOLAUNCHAPP=True )"
            R"(LAUNCHAPPARGS="one ""two words""")");
  // Extra parameters stand before the relaunch properties, and an empty argument list still yields
  // LAUNCHAPPARGS with an empty value.
  EXPECT_EQ(join_parameters(msi_parameters(InstallMode::BasicUi, "s.msi", {},
                                           std::vector<std::string>{"TARGETDIR=C:\\x"})),
            R"(/i "s.msi" /qb+ /promptrestart TARGETDIR=C:\x AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  EXPECT_EQ(join_parameters(msi_parameters(InstallMode::Quiet, "s.msi", own, {}, false)),
            R"(/i "s.msi" /quiet /promptrestart)");
}

// The near misses matter as much as the hits: a lone "M", three bytes of a ZIP mark and seven of
// the eight MSI bytes must all give no kind, so short input is not taken for a package.
TEST(InstallerParameters, PackageKindFromTheFirstBytes) {
  using K = std::optional<PackageKind>;
  struct Case {
    std::string head;
    K kind;
  } cases[] = {
      {"", std::nullopt},
      {"M", std::nullopt},
      {"MZ", PackageKind::Nsis},
      {std::string("PK\x03\x04", 4), PackageKind::Zip},
      {std::string("PK\x05\x06", 4), PackageKind::Zip},
      {std::string("PK\x07\x08", 4), PackageKind::Zip},
      {std::string("PK00PK\x03\x04", 8), PackageKind::Zip},
      {std::string("PK\x01\x02", 4), std::nullopt},
      {std::string("PK\x03", 3), std::nullopt},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), PackageKind::Msi},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), std::nullopt},
      {"<html>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(package_kind(bytes(c.head)), c.kind) << c.head;
}

// Writes a bare installer under a file-size limit, which stops the write part of the way as a
// full disk would; exits 0 when the write failed and left nothing behind.
[[noreturn]] void write_past_the_size_limit(const std::filesystem::path& folder) {
  // The default action of SIGXFSZ ends the process; ignored, it lets the write fail with an
  // ordinary error that the code under test can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {.rlim_cur = 4096, .rlim_max = 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  // At 65536 bytes the package is sixteen times the limit, so some of it can reach the disk before
  // the write fails.
  const std::vector<std::uint8_t> package(64 * 1024, 'Z');
  auto put = put_installer_on_disk(package, PackageKind::Nsis, folder, "Mivra-Tracker", "1.0.1");
  std::fprintf(stderr, "%s\n", put ? "written" : put.error().c_str());
  // _Exit leaves the child without running the destructors and exit handlers it shares with the
  // test program.
  std::_Exit(!put && std::filesystem::is_empty(folder) ? 0 : 1);
}

TEST(InstallerParameters, AHalfWrittenBareInstallerIsRemovedAgain) {
  update::in_place_test::TempDir folder;
  EXPECT_EXIT(write_past_the_size_limit(folder.path()), ::testing::ExitedWithCode(0),
              "\\(os error 27\\)");
}

}  // namespace
}  // namespace mivra::host::facilities::updater
