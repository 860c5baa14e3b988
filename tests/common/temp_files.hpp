#pragma once
// Scratch folders and whole-file reads and writes for tests.
#include <filesystem>
#include <string>
#include <string_view>

namespace mivra::testing {

// A fresh folder under the system's temporary folder (its name starts with `name`), removed
// with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(std::string_view name = "mivra-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Both throw when the file cannot be read or written.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mivra::testing
