#pragma once
// Small files that the system writes about itself (/proc, /sys), read whole.
#include <filesystem>
#include <string>

namespace mivra::support {

// What the file holds; empty when it cannot be read, as when the process that it describes
// ended between the open and the read (the read then fails: it never throws).
std::string read_system_file(const std::filesystem::path& path);

}  // namespace mivra::support
