#pragma once
// Path texts for pages: the base directories of the user and of the application, and the
// usual operations on path texts. Nothing here touches a file.
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

// The base directories, by the numbers that the page-side interface sends.
enum class BaseDirectory {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template
};

// Looks up an environment variable (a test hands in its own).
using Environment = std::function<std::optional<std::string>(std::string_view)>;
Environment process_environment();

std::expected<std::filesystem::path, std::string> base_directory(BaseDirectory dir,
                                                                 std::string_view identifier,
                                                                 const Environment& env);

class PathFacility : public TableFacility {
 public:
  explicit PathFacility(Environment env = process_environment());

 private:
  Environment env_;
};

}  // namespace mivra::host::facilities
