#pragma once
// Where the system keeps what an update needs: the user's temporary folder and the running
// program's own file; and paths as the program's UTF-8 text.
#include <expected>
#include <filesystem>
#include <string>

namespace mivra::support {

// The user's temporary folder as the system reports it, or the system's error text.
std::expected<std::filesystem::path, std::string> temp_folder();

// The full path of the running program's executable file, or the system's error text.
std::expected<std::filesystem::path, std::string> program_path();

// A path as UTF-8 text. On Windows a lone surrogate in a name, which has no text form, becomes
// U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace mivra::support
