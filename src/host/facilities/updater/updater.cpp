/*
 * Carries an update from the configured endpoints to a running installer. check() asks the
 * endpoints in order and compares the announced version with the current one; its AvailableUpdate
 * is then passed to download, verify and install, which download_and_install runs in that order.
 * The Updater holds only settings and environment, and these methods are const, so the package
 * travels between the steps as an argument. UpdaterFacility builds an Updater from the
 * application's configuration, filling in system defaults for options left empty.
 */
#include "host/facilities/updater/updater.hpp"

#include <cstdio>
#include <cstdlib>

#include "host/app.hpp"
#include "host/facilities/updater/http.hpp"
#include "host/facilities/updater/installer_parameters.hpp"
#include "host/facilities/updater/manifest.hpp"
#include "host/facilities/updater/minisign.hpp"
#include "host/facilities/updater/package.hpp"
#include "support/command_line.hpp"
#include "support/json_read.hpp"
#include "support/system_paths.hpp"

namespace mivra::host::facilities::updater {
namespace {

// One endpoint's answer: a manifest, nothing (no update, or no usable answer), or an error.
struct EndpointAnswer {
  // Set only for status 204, which ends the whole check and not just this endpoint's turn.
  bool no_update = false;  // 204
  // Empty together with a false `no_update` means a status that is neither 204 nor a success;
  // check() then moves on without recording an error.
  std::optional<UpdateManifest> manifest;
};

// Separates three outcomes for check(): an error for a failed request or an unreadable manifest,
// an empty answer for an unsuccessful status such as 404, and a filled answer otherwise.
std::expected<EndpointAnswer, std::string> ask_endpoint(const support::Url& endpoint,
                                                        const support::SemVer& current) {
  // The template is filled in as text, so the result has to be parsed again before it can serve as
  // a request URL.
  auto url = support::parse_url(fill_endpoint_template(endpoint.href(), current));
  if (!url) return std::unexpected(url.error());
  std::string body;
  auto status = http_get({url->href(), "application/json", "https"},
                         {[](const HttpStatus& s) { return s.success() && s.code != 204; },
                          [&body](std::span<const std::uint8_t> chunk) {
                            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                          }});
  if (!status) return std::unexpected(status.error());
  // Must come before the success test: 204 is itself a 2xx status, and it has no body to decode as
  // JSON.
  if (status->code == 204) return EndpointAnswer{true, std::nullopt};
  if (!status->success()) return EndpointAnswer{};
  auto json = support::read_json(body);
  if (!json) return std::unexpected("error decoding response body: " + json.error().text);
  auto manifest = read_update_manifest(*json);
  if (!manifest) return std::unexpected(manifest.error());
  return EndpointAnswer{false, std::move(*manifest)};
}

// std::_Exit runs no atexit handlers and no static destructors, and need not flush open streams,
// hence the explicit flush. Other clean-up has to happen earlier, in the before-exit hook.
[[noreturn]] void end_process_now() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

// Takes the first manifest that can be read and asks no further endpoint, even if that manifest
// turns out to be no newer. If none is found, the last recorded error is returned: with a failed
// connection followed by a 404, the caller sees the connection error; with 404s alone, the general
// text.
std::expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
  std::optional<UpdateManifest> manifest;
  std::optional<std::string> last_error;
  for (const auto& endpoint : settings_.endpoints) {
    auto answer = ask_endpoint(endpoint, env_.current_version);
    if (!answer) {
      last_error = answer.error();
      continue;
    }
    // Ends the check as "no update" even if an earlier endpoint failed; that error is dropped.
    if (answer->no_update) return std::nullopt;
    if (answer->manifest) {
      manifest = std::move(answer->manifest);
      break;
    }
  }
  if (!manifest)
    return std::unexpected(
        last_error.value_or("Could not fetch a valid release JSON from the remote"));

  // The manifest must serve this program even when it announces nothing newer.
  auto entry = find_platform_entry(*manifest, platform_keys());
  if (!entry) return std::unexpected(entry.error());
  // Zero or less means nothing newer, so an equal version is not offered again, nor is an older
  // one.
  if (manifest->version.precedence_then_build(env_.current_version) <= 0) return std::nullopt;
  return AvailableUpdate{.version = manifest->version.to_string(),
                         .current_version = env_.current_version.to_string(),
                         .notes = manifest->notes,
                         .date = manifest->pub_date,
                         .download_url = std::move(entry->url),
                         .signature = std::move(entry->signature),
                         .manifest = std::move(manifest->raw)};
}

// Collects the whole package in memory. `total` is set by the status handler and read by the chunk
// handler, so progress can report the announced length, or nothing when the answer gave none.
std::expected<std::vector<std::uint8_t>, std::string> Updater::download(
    const AvailableUpdate& update, const DownloadProgress& progress,
    const DownloadFinished& finished, const DownloadStarted& started) const {
  std::vector<std::uint8_t> package;
  std::optional<std::uint64_t> total;
  auto status = http_get({update.download_url.href(), "application/octet-stream", "http,https"},
                         {[&](const HttpStatus& s) {
                            total = s.content_length;
                            // Told only for a successful status, so an error answer never looks to
                            // the caller like a download that has begun.
                            if (s.success() && started) started(total);
                            return s.success();
                          },
                          [&](std::span<const std::uint8_t> chunk) {
                            package.insert(package.end(), chunk.begin(), chunk.end());
                            if (progress) progress(chunk.size(), total);
                          }});
  if (!status) return std::unexpected(status.error());
  // An answer with a status such as 404 is still a value from http_get, so the status needs its
  // own test.
  if (!status->success())
    return std::unexpected("`Download request failed with status: " + status_text(status->code) +
                           "`");
  // Means that the bytes have arrived; the signature has not been looked at yet.
  if (finished) finished();
  return package;
}

// Hands over the announced version along with the package and signature, so the check also has the
// version that the manifest claimed.
std::expected<void, std::string> Updater::verify(const AvailableUpdate& update,
                                                 std::span<const std::uint8_t> package) const {
  return verify_update_signature(settings_.pubkey, update.signature, package, update.version);
}

// Expects a package that verify has accepted; download_and_install keeps that order. The steps
// that can fail before the launch come ahead of the before-exit hook, so a bad format or an
// unusable folder returns with the host still untouched.
std::expected<void, std::string> Updater::install(const AvailableUpdate& update,
                                                  std::span<const std::uint8_t> package) const {
  auto kind = package_kind(package);
  if (!kind) return std::unexpected("invalid updater binary format");
  if (!env_.temp_root) return std::unexpected(env_.temp_root.error());
  auto folder = create_update_folder(*env_.temp_root, env_.product_name, update.version);
  if (!folder) return std::unexpected(folder.error());
  auto installer =
      put_installer_on_disk(package, *kind, *folder, env_.product_name, update.version);
  if (!installer) return std::unexpected(installer.error());

  // Has to run before the launch, since a successful launch goes straight to end_process_now.
  if (env_.before_exit) env_.before_exit();

  // An MSI package is not run itself: msiexec is started and gets the package's path among its
  // parameters. The other kind is started directly.
  std::filesystem::path file = installer->msi ? msiexec_path() : installer->path;
  auto items = installer->msi ? msi_parameters(settings_.install_mode, installer->path,
                                               env_.program_args, settings_.installer_args)
                              : nsis_parameters(settings_.install_mode, env_.program_args,
                                                settings_.installer_args);
  auto started = env_.launcher->launch(file, join_parameters(items));
  if (started) end_process_now();
  // The removal has its own error code, so a failure to delete does not hide the launch error
  // returned below.
  if (installer->bare) {
    std::error_code ignored;
    std::filesystem::remove(installer->path, ignored);
  }
  return std::unexpected(started.error());
}

std::expected<void, std::string> Updater::download_and_install(
    const AvailableUpdate& update, const DownloadProgress& progress,
    const DownloadFinished& finished, const DownloadStarted& started) const {
  auto package = download(update, progress, finished, started);
  if (!package) return std::unexpected(package.error());
  if (auto ok = verify(update, *package); !ok) return ok;
  return install(update, *package);
}

// Reads the configuration on each call, so the settings are checked when an updater is asked for.
std::expected<Updater, std::string> UpdaterFacility::updater(const ApplicationHandle& app) const {
  const auto& plugins = app.context().configuration.plugins;
  auto it = plugins.find("updater");
  if (it == plugins.end()) return std::unexpected("no updater settings are configured");
  auto settings = read_updater_settings(it->second);
  if (!settings) return std::unexpected(settings.error());
  if (settings->endpoints.empty())
    return std::unexpected("Updater does not have any endpoints set.");

  UpdaterEnvironment env;
  env.product_name = app.package_info().name;
  env.current_version = app.package_info().version;
  if (options_.program_args) {
    env.program_args = *options_.program_args;
  } else {
    env.program_args = support::own_command_line();
    // The first item is the program's own path: `app --flag` becomes just `--flag`. The test
    // matters because erasing from an empty vector is undefined.
    if (!env.program_args.empty()) env.program_args.erase(env.program_args.begin());
  }
  if (options_.temp_root) {
    env.temp_root = *options_.temp_root;
  } else {
    env.temp_root = support::temp_folder();
  }
  env.launcher = options_.launcher ? options_.launcher : system_installer_launcher();
  // A page may keep an updater for as long as it likes (its update handle is a resource of the
  // application), so the updater must not keep the application alive.
  env.before_exit = [weak = std::weak_ptr<AppState>(app.state())] {
    // Once the application's state is gone the lock yields null and the hook does nothing.
    if (auto state = weak.lock()) ApplicationHandle(std::move(state)).run_before_exit();
  };
  return Updater(std::move(*settings), std::move(env));
}

std::expected<Updater, std::string> obtain_updater(const ApplicationHandle& app) {
  const auto* facility = app.facility<UpdaterFacility>();
  if (!facility) return std::unexpected("the updater facility is not registered");
  return facility->updater(app);
}

}  // namespace mivra::host::facilities::updater
