/*
 * Checks how one argument is quoted for a Windows command line and how a program and its arguments
 * are joined into one string.
 */
#include "support/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace mivra::support {
namespace {

TEST(WindowsCommandLine, QuotesByTheStandardRules) {
  struct Case {
    const char* arg;
    // Characters that force quotes in addition to the usual ones: "/S" stays bare until "/" is
    // listed here.
    const char* extra;
    const char* quoted;
  };
  // Backslashes double only in front of a quote. In a\"b the one backslash becomes two and a third
  // escapes the quote; a trailing one doubles only if a closing quote follows.
  const Case cases[] = {
      {"one", "", "one"},
      {"", "", "\"\""},
      {"IMAGENAME eq VALORANT.exe", "", "\"IMAGENAME eq VALORANT.exe\""},
      {"C:\\My Files\\", "", "\"C:\\My Files\\\\\""},
      {"C:\\dir\\", "", "C:\\dir\\"},  // unquoted: trailing backslashes stay single
      {"say \"hi\"", "", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "", "a\\\\\\\"b"},
      {"tab\there", "", "\"tab\there\""},
      {"/S", "/", "\"/S\""},
      {"/S", "", "/S"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote_windows_argument(c.arg, c.extra), c.quoted) << c.arg;
}

TEST(WindowsCommandLine, JoinsProgramAndArguments) {
  std::vector<std::string> args = {"/FI", "IMAGENAME eq VALORANT.exe", "/NH"};
  EXPECT_EQ(windows_command_line("tasklist", args), "tasklist /FI \"IMAGENAME eq VALORANT.exe\" /NH");
}

}  // namespace
}  // namespace mivra::support
