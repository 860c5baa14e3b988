#pragma once
// The updater facility: checks the update endpoint, downloads the package that the manifest
// names, verifies its minisign signature and starts its installer, ending the program.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/facilities/updater/launcher.hpp"
#include "host/facilities/updater/settings.hpp"
#include "host/facility.hpp"
#include "support/rfc3339.hpp"
#include "support/semver.hpp"
#include "support/url.hpp"

namespace mivra::host {
class ApplicationHandle;
}

namespace mivra::host::facilities::updater {

// What a check yields when the endpoint announces a newer version.
struct AvailableUpdate {
  std::string version;          // canonical text
  std::string current_version;  // canonical text
  std::optional<std::string> notes;
  std::optional<support::OffsetDateTime> date;
  support::Url download_url;
  std::string signature;  // base64 of the minisign signature file
  nlohmann::json manifest;
};

using DownloadProgress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using DownloadFinished = std::function<void()>;
// Told once the download's answer has come in, with its announced length, before any chunk.
using DownloadStarted = std::function<void(std::optional<std::uint64_t> total)>;

// What the updater needs besides its settings; the facility fills it for each updater.
struct UpdaterEnvironment {
  std::string product_name;
  support::SemVer current_version;
  std::vector<std::string> program_args;  // the program's own arguments, without its path
  // The user's temporary folder, or why the system could not name one; only an install needs it.
  std::expected<std::filesystem::path, std::string> temp_root;
  std::shared_ptr<InstallerLauncher> launcher;
  std::function<void()> before_exit;
};

class Updater {
 public:
  Updater(UpdaterSettings settings, UpdaterEnvironment environment)
      : settings_(std::move(settings)), env_(std::move(environment)) {}

  // Nothing when no newer version is published.
  std::expected<std::optional<AvailableUpdate>, std::string> check() const;

  // Downloads, verifies and installs. Comes back only with an error: a started installer ends
  // the process with code 0.
  std::expected<void, std::string> download_and_install(const AvailableUpdate& update,
                                                        const DownloadProgress& progress,
                                                        const DownloadFinished& finished,
                                                        const DownloadStarted& started = {}) const;

  // The pieces of download_and_install.
  std::expected<std::vector<std::uint8_t>, std::string> download(
      const AvailableUpdate& update, const DownloadProgress& progress,
      const DownloadFinished& finished, const DownloadStarted& started = {}) const;
  std::expected<void, std::string> verify(const AvailableUpdate& update,
                                          std::span<const std::uint8_t> package) const;
  std::expected<void, std::string> install(const AvailableUpdate& update,
                                           std::span<const std::uint8_t> package) const;

 private:
  UpdaterSettings settings_;
  UpdaterEnvironment env_;
};

class UpdaterFacility final : public Facility {
 public:
  struct Options {
    std::shared_ptr<InstallerLauncher> launcher = {};     // the system's launcher when empty
    std::optional<std::filesystem::path> temp_root = {};  // the user's temporary folder when empty
    std::optional<std::vector<std::string>> program_args =
        {};  // as the process got them when empty
  };
  UpdaterFacility() = default;
  explicit UpdaterFacility(Options options) : options_(std::move(options)) {}

  std::string_view name() const override { return "updater"; }

  // A new updater from the current settings, with the host's clean-up as its before-exit hook.
  std::expected<Updater, std::string> updater(const ApplicationHandle& app) const;

  // The pages' commands: "check", "download", "install" and "download_and_install". Their
  // network and install work runs as blocking work of the task runtime, which answers the call.
  bool handle_command(const ApplicationHandle& app, std::string_view command,
                      CommandCall& call) override;

 private:
  Options options_;
};

// The updater of the application's registered updater facility.
std::expected<Updater, std::string> obtain_updater(const ApplicationHandle& app);

}  // namespace mivra::host::facilities::updater
