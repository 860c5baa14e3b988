/*
 * Builds the argument texts for NSIS installers and for msiexec, without starting anything. Both
 * builders return items in command-line order, with the program's own arguments already quoted or
 * escaped, so that join_parameters needs to add nothing but spaces. The extra installer arguments
 * go in unchanged, so their quoting is up to the caller.
 */
#include "host/facilities/updater/installer_parameters.hpp"

#include "support/system_paths.hpp"
#include "support/windows_command_line.hpp"

namespace mivra::host::facilities::updater {
namespace {

// BasicUi, like a value outside the enum, ends at the return below the switch.
std::string_view mode_switch_msi(InstallMode mode) {
  switch (mode) {
    case InstallMode::Passive:
      return "/passive";
    case InstallMode::Quiet:
      return "/quiet";
    case InstallMode::BasicUi:
      break;
  }
  return "/qb+";
}

}  // namespace

std::vector<std::string> nsis_parameters(InstallMode mode, std::span<const std::string> own_args,
                                         std::span<const std::string> installer_args,
                                         bool restart_after_install) {
  std::vector<std::string> items;
  if (mode == InstallMode::Passive) items.emplace_back("/P");
  if (mode == InstallMode::Quiet) items.emplace_back("/S");
  items.emplace_back("/UPDATE");
  if (restart_after_install) {
    // BasicUi leaves out "/R" but still passes "/ARGS". Quiet without own arguments gives "/S
    // /UPDATE /R /ARGS", followed by the installer arguments.
    if (mode != InstallMode::BasicUi) items.emplace_back("/R");
    items.emplace_back("/ARGS");
    for (const auto& arg : own_args) items.push_back(support::quote_windows_argument(arg, "/"));
  }
  items.insert(items.end(), installer_args.begin(), installer_args.end());
  return items;
}

std::vector<std::string> msi_parameters(InstallMode mode, const std::filesystem::path& installer,
                                        std::span<const std::string> own_args,
                                        std::span<const std::string> installer_args,
                                        bool restart_after_install) {
  // Quoted here because joining adds no quotes, and a path with spaces would otherwise fall apart.
  std::string quoted_path = "\"";
  quoted_path += support::path_text(installer);
  quoted_path += '"';
  std::vector<std::string> items{"/i", std::move(quoted_path), std::string(mode_switch_msi(mode)),
                                 "/promptrestart"};
  items.insert(items.end(), installer_args.begin(), installer_args.end());
  if (restart_after_install) {
    items.emplace_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> escaped;
    for (const auto& arg : own_args) escaped.push_back(escape_msi_argument(arg));
    // All own arguments share one quoted property value, in which a doubled quote stands for a
    // literal one. The arguments "a b" and "c" become LAUNCHAPPARGS="""a b"" c".
    items.push_back("LAUNCHAPPARGS=\"" + join_parameters(escaped) + "\"");
  }
  return items;
}

std::string escape_msi_argument(std::string_view arg) {
  // Four quotes inside the property value come out as two, so the empty argument survives as an
  // empty pair.
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  auto quadruple = [](std::string_view s) {
    std::string out;
    for (char c : s) out += c == '"' ? std::string("\"\"\"\"") : std::string(1, c);
    return out;
  };
  std::string text = quadruple(arg);
  // For an option with a value only the value is quoted: --name=a b becomes --name=""a b"".
  // Without "=" the whole argument is wrapped below.
  if (arg.starts_with('-')) {
    if (auto eq = text.find('='); eq != std::string::npos)
      return text.substr(0, eq) + "=\"\"" + text.substr(eq + 1) + "\"\"";
  }
  return "\"\"" + text + "\"\"";
}

std::string join_parameters(std::span<const std::string> items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += items[i];
  }
  return out;
}

}  // namespace mivra::host::facilities::updater
