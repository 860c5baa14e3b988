/*
 * Recovers the process's arguments from /proc/self/cmdline, where each one ends with a NUL byte.
 */
#include <fstream>
#include <iterator>

#include "support/command_line.hpp"

namespace mivra::support {

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    // Empty arguments survive: "a\0\0b\0" gives "a", "" and "b".
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return args;
}

}  // namespace mivra::support
