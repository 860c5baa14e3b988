#pragma once
// The parameters that a Windows installer is started with, for NSIS and for msiexec.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::host::facilities::updater {

// How the Windows installer shows itself while it runs.
enum class InstallMode { BasicUi, Quiet, Passive };

// The parameters of an NSIS installer: mode switch, "/UPDATE", then the restart request with
// the program's own arguments quoted for the command line, then the extra installer arguments.
std::vector<std::string> nsis_parameters(InstallMode mode, std::span<const std::string> own_args,
                                         std::span<const std::string> installer_args,
                                         bool restart_after_install = true);

// The parameters for msiexec: "/i", the package's path in double quotes, the mode switch,
// "/promptrestart", the extra installer arguments, then the relaunch request.
std::vector<std::string> msi_parameters(InstallMode mode, const std::filesystem::path& installer,
                                        std::span<const std::string> own_args,
                                        std::span<const std::string> installer_args,
                                        bool restart_after_install = true);

// One program argument as it must appear inside the MSI property LAUNCHAPPARGS="...".
std::string escape_msi_argument(std::string_view arg);

// Items joined with single spaces.
std::string join_parameters(std::span<const std::string> items);

}  // namespace mivra::host::facilities::updater
