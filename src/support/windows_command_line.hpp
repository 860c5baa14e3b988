#pragma once
// Quoting of arguments for a Windows command line, by the rules that the C runtime and
// CommandLineToArgvW use to split it again.
#include <span>
#include <string>
#include <string_view>

namespace mivra::support {

// Quotes one argument. It is enclosed in double quotes when it is empty or holds a blank, a tab,
// or any character of `also_quote_on`. Double quotes inside are escaped with a backslash, and
// the backslashes right before a double quote (or before the closing quote) are doubled.
std::string quote_windows_argument(std::string_view arg, std::string_view also_quote_on = {});

// The whole command line: the program, then each argument quoted, joined by single blanks.
std::string windows_command_line(std::string_view program, std::span<const std::string> args);

}  // namespace mivra::support
