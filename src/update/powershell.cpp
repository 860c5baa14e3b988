#include "update/powershell.hpp"

#include <array>

#include "support/process.hpp"

namespace mivra::update {
namespace {

// {0} and {1} are the only placeholders; every other brace belongs to the script.
constexpr std::string_view kDownloadTemplate =
    R"ps($ProgressPreference = 'SilentlyContinue'; [Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12; $wc = New-Object System.Net.WebClient; $wc.DownloadFile('{0}', '{1}'); if ((Test-Path '{1}') -and (Get-Item '{1}').Length -gt 1000) { exit 0 } else { exit 1 })ps";

constexpr std::string_view kInstallTemplate =
    R"ps($ProgressPreference = 'SilentlyContinue'; Start-Sleep -Milliseconds 600; Start-Process -FilePath '{0}' -ArgumentList '/S' -Wait; Remove-Item -Path '{0}' -Force -ErrorAction SilentlyContinue; $installed = Get-ChildItem -Path "$env:LOCALAPPDATA\Programs" -Filter "*Mivra-Tracker*.exe" -Recurse -ErrorAction SilentlyContinue | Select-Object -First 1 -ExpandProperty FullName; if ($installed -and (Test-Path $installed)) { Start-Process -FilePath $installed; } elseif (Test-Path '{1}') { Start-Process -FilePath '{1}'; })ps";

// One pass over the template, so that a value holding "{1}" is never filled in again.
std::string fill(std::string_view script, std::string_view first, std::string_view second) {
  const std::array<std::string, 2> values = {powershell_quote(first), powershell_quote(second)};
  std::string out;
  out.reserve(script.size() + 3 * (values[0].size() + values[1].size()));
  for (std::size_t i = 0; i < script.size();) {
    if (script.substr(i, 3) == "{0}" || script.substr(i, 3) == "{1}") {
      out += values[script[i + 1] - '0'];
      i += 3;
    } else {
      out += script[i++];
    }
  }
  return out;
}

}  // namespace

std::string powershell_quote(std::string_view value) {
  // UTF-8 is self-synchronising: U+2018..U+201B are the bytes E2 80 98..9B wherever they
  // stand, and 0x27 is always an apostrophe, so matching bytes is matching characters. Bytes
  // that are not valid UTF-8 pass through untouched.
  std::string out;
  out.reserve(value.size() + 8);
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] == '\'') {
      out += "''";
      ++i;
    } else if (i + 2 < value.size() && value[i] == '\xE2' && value[i + 1] == '\x80' &&
               static_cast<unsigned char>(value[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(value[i + 2]) <= 0x9B) {
      out.append(value.substr(i, 3));
      out.append(value.substr(i, 3));
      i += 3;
    } else {
      out += value[i++];
    }
  }
  return out;
}

std::string download_script(std::string_view url, std::string_view target) {
  return fill(kDownloadTemplate, url, target);
}

std::string install_script(std::string_view installer, std::string_view program) {
  return fill(kInstallTemplate, installer, program);
}

std::vector<std::string> powershell_arguments(std::string script) {
  return {"-NoProfile", "-WindowStyle", "Hidden", "-Command", std::move(script)};
}

std::expected<std::uint32_t, std::string> download_with_powershell(std::string url,
                                                                   std::string target) {
  auto program = powershell_program();
  if (!program) return std::unexpected(program.error());
  const auto args = powershell_arguments(download_script(url, target));
  auto code = support::run_and_wait(*program, args);
  if (!code) return std::unexpected(code.error());
  // Ended by a signal (-1): not a clean exit, so it must not read as 0.
  return static_cast<std::uint32_t>(*code);
}

std::expected<void, std::string> launch_install_script(std::string installer, std::string program) {
  auto powershell = powershell_program();
  if (!powershell) return std::unexpected(powershell.error());
  return support::spawn_detached(*powershell,
                                 powershell_arguments(install_script(installer, program)));
}

}  // namespace mivra::update
