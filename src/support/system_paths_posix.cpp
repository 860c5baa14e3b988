#include <system_error>

#include "support/os_error.hpp"
#include "support/system_paths.hpp"

namespace mivra::support {

namespace fs = std::filesystem;

// TMPDIR when set, else /tmp; it must be a folder.
std::expected<fs::path, std::string> temp_folder() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return folder;
}

// The kernel's link to the running executable.
std::expected<fs::path, std::string> program_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return path;
}

std::string path_text(const fs::path& path) { return path.string(); }

}  // namespace mivra::support
