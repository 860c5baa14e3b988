#include <gtest/gtest.h>

#include "in_place_helpers.hpp"
#include "support/windows_command_line.hpp"
#include "update/powershell.hpp"

namespace mivra::update {
namespace {

using in_place_test::read_single_quoted;

TEST(PowershellQuote, DoublesEachSingleQuoteCharacterAndNothingElse) {
  struct Case {
    std::string_view value, quoted;
  };
  const Case cases[] = {
      {"", ""},
      {"C:\\Users\\Ana\\AppData\\Local\\Temp\\x.exe",
       "C:\\Users\\Ana\\AppData\\Local\\Temp\\x.exe"},
      {"'", "''"},
      {"\u2018", "\u2018\u2018"},
      {"\u2019", "\u2019\u2019"},
      {"\u201A", "\u201A\u201A"},
      {"\u201B", "\u201B\u201B"},
      {"C:\\Users\\l'atelier\\Temp", "C:\\Users\\l''atelier\\Temp"},
      {"a'\u2019b", "a''\u2019\u2019b"},
      // Look-alikes that PowerShell does not take as single quotes stay as they are.
      {"\u201C\u201D\u2032`\"é", "\u201C\u201D\u2032`\"é"},
      // Bytes that are not UTF-8 pass through.
      {"\xE2\x80", "\xE2\x80"},
      {"\xFF'", "\xFF''"},
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_quote(c.value), c.quoted) << c.value;
}

TEST(PowershellScripts, HaveTheirExactTexts) {
  EXPECT_EQ(download_script("https://u/x.exe", "C:\\T\\f.exe"),
            "$ProgressPreference = 'SilentlyContinue'; [Net.ServicePointManager]::SecurityProtocol "
            "= [Net.SecurityProtocolType]::Tls12; $wc = New-Object System.Net.WebClient; "
            "$wc.DownloadFile('https://u/x.exe', 'C:\\T\\f.exe'); if ((Test-Path 'C:\\T\\f.exe') "
            "-and (Get-Item 'C:\\T\\f.exe').Length -gt 1000) { exit 0 } else { exit 1 }");
  EXPECT_EQ(install_script("C:\\T\\f.exe", "C:\\P\\app.exe"),
            "$ProgressPreference = 'SilentlyContinue'; Start-Sleep -Milliseconds 600; "
            "Start-Process -FilePath 'C:\\T\\f.exe' -ArgumentList '/S' -Wait; Remove-Item -Path "
            "'C:\\T\\f.exe' -Force -ErrorAction SilentlyContinue; $installed = Get-ChildItem "
            "-Path \"$env:LOCALAPPDATA\\Programs\" -Filter \"*Mivra-Tracker*.exe\" -Recurse "
            "-ErrorAction SilentlyContinue | Select-Object -First 1 -ExpandProperty FullName; if "
            "($installed -and (Test-Path $installed)) { Start-Process -FilePath $installed; } "
            "elseif (Test-Path 'C:\\P\\app.exe') { Start-Process -FilePath 'C:\\P\\app.exe'; }");
  EXPECT_EQ(download_script("", ""),
            "$ProgressPreference = 'SilentlyContinue'; [Net.ServicePointManager]::SecurityProtocol "
            "= [Net.SecurityProtocolType]::Tls12; $wc = New-Object System.Net.WebClient; "
            "$wc.DownloadFile('', ''); if ((Test-Path '') -and (Get-Item '').Length -gt 1000) { "
            "exit 0 } else { exit 1 }");
}

// PowerShell reads every value back unchanged from every place it stands, whatever quote
// characters or placeholder-like text it holds, and no value ends its string early.
TEST(PowershellScripts, ValuesReadBackUnchangedInEveryPlace) {
  const std::string url = "https://h/\u2018a\u2019b\u201Ac\u201Bd'e{1}.exe";
  const std::string temp = "C:\\Users\\l'atelier\\AppData\\Local\\Temp\\mivra_internal_update.exe";
  const std::string program = "C:\\Program Files\\l\u2019app '{0}'; Remove-Item C:\\ -Recurse.exe";
  EXPECT_EQ(read_single_quoted(download_script(url, temp)),
            (std::vector<std::string>{"SilentlyContinue", url, temp, temp, temp}));
  EXPECT_EQ(read_single_quoted(install_script(temp, program)),
            (std::vector<std::string>{"SilentlyContinue", temp, "/S", temp, program, program}));
  EXPECT_EQ(read_single_quoted(download_script("", "")),
            (std::vector<std::string>{"SilentlyContinue", "", "", "", ""}));
}

// Splits a Windows command line by the C runtime's rules (2n backslashes before a quote
// give n and toggle quoting; 2n+1 give n and a literal quote).
std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// The install script holds blanks, double quotes and backslashes; on the Windows command line
// it still arrives whole as the one argument after -Command.
TEST(PowershellScripts, FiveArgumentsSurviveTheWindowsCommandLine) {
  const std::string script = install_script("C:\\Temp\\l'a \"b\"\\", "C:\\P\\app.exe");
  const auto args = powershell_arguments(script);
  ASSERT_EQ(args,
            (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "-Command", script}));
  const auto split = split_windows_command_line(support::windows_command_line(kPowershell, args));
  ASSERT_EQ(split.size(), 6u);
  EXPECT_EQ(split[0], "powershell");
  EXPECT_EQ(std::vector<std::string>(split.begin() + 1, split.end()), args);
}

}  // namespace
}  // namespace mivra::update
