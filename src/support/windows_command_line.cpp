/*
 * Builds the command line in one pass over each argument, keeping a running count of backslashes
 * because their meaning depends on whether a double quote follows.
 */
#include "support/windows_command_line.hpp"

namespace mivra::support {

std::string quote_windows_argument(std::string_view arg, std::string_view also_quote_on) {
  bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos ||
               (!also_quote_on.empty() && arg.find_first_of(also_quote_on) != std::string_view::npos);
  std::string out;
  out.reserve(arg.size() + 2);
  if (quote) out.push_back('"');
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // The n backslashes of the run are already in the output, so n + 1 more make 2n + 1: one
      // backslash before a quote comes out as three, then the quote itself.
      if (c == '"') out.append(backslashes + 1, '\\');  // n backslashes become 2n, plus one
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (quote) {
    out.append(backslashes, '\\');  // trailing backslashes must not escape the closing quote
    out.push_back('"');
  }
  return out;
}

std::string windows_command_line(std::string_view program, std::span<const std::string> args) {
  std::string line = quote_windows_argument(program);
  for (const auto& a : args) {
    line.push_back(' ');
    line += quote_windows_argument(a);
  }
  return line;
}

}  // namespace mivra::support
