/*
 * Looks for an application update and installs it, reporting failures as text. Both entry points
 * obtain their own updater from the application handle and run their own check, so installing
 * needs no earlier call and uses no stored result. The check's answer passes through a plain
 * record into JSON; the install goes on to download, install and restart.
 */
#include <optional>

#include "host/facilities/updater/updater.hpp"
#include "support/rfc3339.hpp"
#include "update/update_commands.hpp"

namespace mivra::update {
namespace {

namespace updater = host::facilities::updater;

// The update-check record; every text is absent when no update is available.
struct UpdateCheckResult {
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> current_version;
  std::optional<std::string> body;
  std::optional<std::string> date;
};

// Absent text becomes an explicit null, so the record's keys are present in the JSON whether or
// not an update exists.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json to_json(const UpdateCheckResult& r) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["available"] = r.available;
  json["version"] = text_or_null(r.version);
  json["current_version"] = text_or_null(r.current_version);
  json["body"] = text_or_null(r.body);
  json["date"] = text_or_null(r.date);
  return json;
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> check_app_update(
    const host::ApplicationHandle& app) {
  auto obtained = updater::obtain_updater(app);
  if (!obtained) return std::unexpected(obtained.error());
  auto found = obtained->check();
  if (!found)
    return std::unexpected("Erreur lors de la recherche de mise à jour: " + found.error());
  UpdateCheckResult result;
  // Two levels: a failed check has already returned above, while an empty value here means the
  // check worked and found nothing, which leaves the record at its defaults.
  if (const auto& update = *found) {
    result.available = true;
    result.version = update->version;
    result.current_version = update->current_version;
    result.body = update->notes;
    // An update without a date still counts as available; its date is then null.
    if (update->date) result.date = support::format_offset_date_time(*update->date);
  }
  return to_json(result);
}

std::expected<void, std::string> install_app_update(const host::ApplicationHandle& app) {
  auto obtained = updater::obtain_updater(app);
  if (!obtained) return std::unexpected(obtained.error());
  auto found = obtained->check();
  if (!found) return std::unexpected(found.error());
  // Having no update is an error here, unlike in check_app_update, and this test must precede the
  // double dereference below.
  if (!*found) return std::unexpected("Aucune mise à jour disponible.");
  // Nothing reports the download's progress to the page; the answer comes at the end.
  auto installed = obtained->download_and_install(
      **found, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!installed) return std::unexpected("Erreur d'installation: " + installed.error());
  // Where starting the installer does not end the program by itself, a restart does.
  app.restart();
  return {};
}

}  // namespace mivra::update
