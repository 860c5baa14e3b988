#include <windows.h>
// windows.h first: shellapi.h relies on its macros.
#include <shellapi.h>

#include "support/command_line.hpp"
#include "support/system_text_windows.hpp"

namespace mivra::support {

// Split by the system's own reading of the command line.
std::vector<std::string> own_command_line() {
  int count = 0;
  LPWSTR* items = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!items) return {};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(items[i]));
  LocalFree(items);
  return args;
}

}  // namespace mivra::support
