#pragma once
// Small files that the system writes about itself (/proc, /sys), read whole.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace mivra::support {

// What the file holds; empty when it cannot be read, as when the process that it describes
// ended between the open and the read (the read then fails: it never throws).
std::string read_system_file(const std::filesystem::path& path);

// A number of /proc/PID/stat, by its place among the fields after the process's name (which may
// hold any character, ")" and spaces among them): 1 is the parent's id, 19 the clock tick at
// which the process started. Nothing once the process is gone.
std::optional<unsigned long long> process_stat_number(long pid, std::size_t field);

}  // namespace mivra::support
