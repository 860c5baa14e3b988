/*
 * Reads a whole system file into a string and picks one number out of a process's stat line; a
 * failed open or read comes out as an empty result, not as an error.
 */
#include "support/system_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "support/file_descriptor.hpp"

namespace mivra::support {

std::string read_system_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Drops what was already read, so the caller never gets part of a file.
    if (n < 0) return {};
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<unsigned long long> process_stat_number(long pid, std::size_t field) {
  const std::string stat = read_system_file("/proc/" + std::to_string(pid) + "/stat");
  // The last ")" ends the name: in 42 (a) b) S 7 the fields are S and 7, numbered from 0.
  auto end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(stat).substr(end_of_name + 1);
  for (std::size_t i = 0;; ++i) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    if (rest.empty()) return std::nullopt;
    std::string_view value = rest.substr(0, rest.find(' '));
    if (i == field) {
      unsigned long long number = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      // The whole field must be a number that fits, so a state letter or a negative value gives
      // nothing.
      if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
      return number;
    }
    rest.remove_prefix(value.size());
  }
}

}  // namespace mivra::support
