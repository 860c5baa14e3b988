/*
 * Lists a folder and keeps the entries whose whole name parses as a decimal int.
 */
#include "support/numbered_entries.hpp"

#include <charconv>
#include <string>

namespace mivra::support {

std::vector<int> numbered_entries(const std::filesystem::path& folder) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    int number = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // The end test drops a name such as "12a", where parsing stops after 12; a number too large
    // for int gives an error.
    if (error == std::errc() && end == name.data() + name.size()) found.push_back(number);
  }
  return found;
}

}  // namespace mivra::support
