#pragma once
// The entries of a folder whose names are whole numbers, as numbers: the processes in /proc,
// the descriptors in /proc/self/fd. Nothing when the folder cannot be read.
#include <filesystem>
#include <vector>

namespace mivra::support {

std::vector<int> numbered_entries(const std::filesystem::path& folder);

}  // namespace mivra::support
