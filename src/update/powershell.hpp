#pragma once
// The two PowerShell scripts of the in-place update and the way they are run. Varying values
// (a URL, two file paths) reach PowerShell only inside single-quoted strings of the script,
// always written by powershell_quote, so no value can end its string and add script of its own.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::update {

// The value as it must stand between two apostrophes of a PowerShell script: each character
// that PowerShell reads as a single quote (' U+2018 U+2019 U+201A U+201B) written twice.
std::string powershell_quote(std::string_view value);

// Fetches the URL into the target file, then exits 0 when that file is longer than 1000 bytes
// and 1 otherwise.
std::string download_script(std::string_view url, std::string_view target);

// Waits 600 ms, runs the installer silently, removes it, then starts the installed program
// (or the old one when no installed copy is found).
std::string install_script(std::string_view installer, std::string_view program);

// PowerShell is started with these five arguments, the script whole as the last one.
std::vector<std::string> powershell_arguments(std::string script);

// The program that runs the scripts. On Windows it is the full path of Windows PowerShell in the
// system folder: a bare name would also be looked for in the current folder, and whatever
// "powershell.exe" lay there would run. Elsewhere it is the stand-in named kPowershell on PATH.
inline constexpr std::string_view kPowershell = "powershell";
std::expected<std::string, std::string> powershell_program();

// Runs the download script and waits for it without a time limit: the script's exit code, or
// the error of starting or waiting for PowerShell. Blocks; run it where blocking is allowed.
std::expected<std::uint32_t, std::string> download_with_powershell(std::string url,
                                                                   std::string target);

// Starts the install script and lets it go at once; it outlives the program.
std::expected<void, std::string> launch_install_script(std::string installer, std::string program);

}  // namespace mivra::update
