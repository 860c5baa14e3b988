// The in-place update: PowerShell fetches an installer into the temporary folder, the program
// checks its signature, starts the detached install script and ends 400 ms later, so that the
// script can run the installer once the program has gone.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "support/os_error.hpp"
#include "support/system_paths.hpp"
#include "update/installer_check.hpp"
#include "update/powershell.hpp"
#include "update/update_commands.hpp"

namespace mivra::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSuccess =
    "Mise à jour interne appliquée avec succès ! Redémarrage en cours...";
constexpr std::string_view kPackageFailed = "Échec du téléchargement du paquet de mise à jour.";
constexpr std::string_view kTaskFailed = "Erreur d'exécution de la tâche: ";
constexpr std::string_view kDownloadError = "Erreur de téléchargement: ";
constexpr std::string_view kApplyError = "Erreur lors de l'application de la mise à jour: ";
constexpr std::string_view kAlreadyRunning =
    "Une mise à jour interne est déjà en cours : veuillez patienter.";

// A relative address is taken from the local development server.
constexpr std::string_view kDevServer = "http://localhost:3000";
constexpr std::string_view kInstallerName = "mivra_internal_update.exe";
constexpr auto kExitDelay = 400ms;
constexpr int kExitCode = 0;

// Exact, case-sensitive prefix test on the value as received; nothing is trimmed.
std::string final_url(const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return url;
  return std::string(kDevServer) + url;
}

// The target files that an in-place update of this process is working on. The temporary
// installer is one file for the whole process, so the guard is process-wide as well: a
// second update would otherwise remove or overwrite the file that the first one checks or
// that its install script is about to run.
class TargetClaim {
 public:
  static std::optional<TargetClaim> take(std::string target) {
    std::lock_guard guard(lock());
    if (!held().insert(target).second) return std::nullopt;
    return TargetClaim(std::move(target));
  }
  TargetClaim(TargetClaim&& other) noexcept : target_(std::move(other.target_)) {
    other.target_.clear();
  }
  TargetClaim(const TargetClaim&) = delete;
  TargetClaim& operator=(const TargetClaim&) = delete;
  TargetClaim& operator=(TargetClaim&&) = delete;
  ~TargetClaim() {
    if (target_.empty()) return;
    std::lock_guard guard(lock());
    held().erase(target_);
  }
  // The install script now owns the file until the program ends.
  void keep() { target_.clear(); }

 private:
  explicit TargetClaim(std::string target) : target_(std::move(target)) {}
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::set<std::string>& held() {
    static std::set<std::string> targets;
    return targets;
  }
  std::string target_;
};

void exit_after_update(host::ApplicationHandle app) {
  std::this_thread::sleep_for(kExitDelay);
  app.exit_application(kExitCode);
}

std::expected<std::string, std::string> in_place_update(const host::ApplicationHandle& app,
                                                        const std::string& url) {
  std::string address = final_url(url);
  auto folder = support::temp_folder();
  if (!folder) return std::unexpected(folder.error());
  const fs::path target = *folder / kInstallerName;
  auto program = support::program_path();
  if (!program) return std::unexpected(program.error());
  std::string target_text = support::path_text(target);
  std::string program_text = support::path_text(*program);

  auto claim = TargetClaim::take(target_text);
  if (!claim) return std::unexpected(std::string(kAlreadyRunning));

  // A file left by an earlier failed update must not pass the script's size test in place of
  // this download.
  std::error_code removed;
  fs::remove(target, removed);
  if (removed)
    return std::unexpected(std::string(kDownloadError) + support::os_error_text(removed.value()));

  auto download =
      host::TaskRuntime::run_blocking([url = std::move(address), path = target_text]() mutable {
        return download_with_powershell(std::move(url), std::move(path));
      });
  if (!download) return std::unexpected(std::string(kTaskFailed) + download.error());
  if (!*download) return std::unexpected(std::string(kDownloadError) + download->error());
  if (**download != 0) return std::unexpected(std::string(kPackageFailed));

  auto checked =
      host::TaskRuntime::run_blocking([&target] { return verify_installer_signature(target); });
  if (!checked) return std::unexpected(std::string(kTaskFailed) + checked.error());
  if (!*checked) return std::unexpected(std::string(kPackageFailed));

  if (auto launched = launch_install_script(target_text, program_text); !launched)
    return std::unexpected(std::string(kApplyError) + launched.error());
  claim->keep();

  try {
    std::thread(exit_after_update, app).detach();
  } catch (const std::system_error&) {
    // The install script is already on its way and will run the installer in 600 ms; the
    // program must be gone by then, so it ends now rather than not at all.
    app.exit_application(kExitCode);
  }
  return std::string(kSuccess);
}

}  // namespace

std::expected<std::string, std::string> apply_in_place_update(const host::ApplicationHandle& app,
                                                              const std::string& url) {
  return in_place_update(app, url);
}

std::expected<std::string, std::string> download_and_launch_installer(
    const host::ApplicationHandle& app, const std::string& url) {
  return in_place_update(app, url);
}

}  // namespace mivra::update
