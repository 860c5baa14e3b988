// The updater's page commands. A page checks, and gets a handle on the update it found; it
// downloads through that handle, with progress on a channel, and gets a handle on the verified
// bytes; it installs those bytes, or downloads and installs in one call. Both handles are
// resources of the document that asked. The arguments are read on the loop's thread; the
// network, the signature check and the install run as blocking work of the task runtime, which
// answers.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/bridge.hpp"
#include "host/facilities/command_table.hpp"
#include "host/facilities/resources/resources.hpp"
#include "host/facilities/updater/updater.hpp"
#include "support/json_read.hpp"

namespace mivra::host::facilities::updater {
namespace {

// What a page's update handle stands for: the updater that found the update, and the update.
struct PageUpdate {
  Updater updater;
  AvailableUpdate update;
};

// Package bytes that were downloaded for a page and whose signature held.
struct DownloadedPackage {
  std::vector<std::uint8_t> bytes;
};

// What work answers when the document that asked for it ended meanwhile: nothing that it
// made is kept, and the answer reaches no page.
constexpr std::string_view kAskerEnded = "the page that asked is gone";

using Answer = std::expected<nlohmann::ordered_json, std::string>;
using Work = std::function<Answer()>;

// Runs the work on a blocking thread of the task runtime, since it waits for the network (or
// for the system to start an installer) without a time limit, and answers the call with its
// result, exactly once.
void answer_from_runtime(const CommandCall& call, Work work) {
  (void)TaskRuntime::spawn_blocking([reply = call.reply, work = std::move(work)] {
    Answer answer = std::unexpected(std::string("unknown failure"));
    try {
      answer = work();
    } catch (const std::exception& e) {
      answer = std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    reply.answer(answer ? CommandReply::success(answer->dump(
                              -1, ' ', false, nlohmann::json::error_handler_t::replace))
                        : CommandReply::error(answer.error()));
  });
}

// The page's handle under `key`, when it belongs to the calling document.
template <class T>
std::expected<std::shared_ptr<T>, std::string> handle_arg(const ApplicationHandle& app,
                                                          const CommandCall& call,
                                                          std::string_view key) {
  auto rid = required_arg<std::uint32_t>(call, key);
  if (!rid) return std::unexpected(rid.error());
  auto value = resources_of(app).get<T>(*rid, call.webview);
  if (!value) return std::unexpected(invalid_resource(*rid));
  return value;
}

// The download's progress as the page's channel carries it: "Started" with the announced
// length, one "Progress" per chunk, then "Finished".
struct ProgressMessages {
  bridge::PageChannel channel;

  DownloadStarted started() const {
    return [c = channel](std::optional<std::uint64_t> total) {
      nlohmann::json length = total ? nlohmann::json(*total) : nlohmann::json(nullptr);
      c.send({{"event", "Started"}, {"data", {{"contentLength", length}}}});
    };
  }
  DownloadProgress progress() const {
    return [c = channel](std::size_t chunk, std::optional<std::uint64_t>) {
      c.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
    };
  }
  DownloadFinished finished() const {
    return [c = channel] { c.send({{"event", "Finished"}}); };
  }
};

// What both download commands take: the page's update handle ("rid") and the channel for
// the progress ("onEvent").
struct DownloadArgs {
  std::shared_ptr<PageUpdate> handle;
  ProgressMessages messages;
};

std::expected<DownloadArgs, std::string> download_args(const ApplicationHandle& app,
                                                       const CommandCall& call) {
  auto handle = handle_arg<PageUpdate>(app, call, "rid");
  if (!handle) return std::unexpected(handle.error());
  auto channel = bridge::channel_arg(app, call, "onEvent");
  if (channel) return DownloadArgs{*handle, ProgressMessages{*channel}};
  if (!args_of(call).contains("onEvent")) return std::unexpected(missing_argument("onEvent"));
  return std::unexpected(invalid_argument("onEvent", "a channel"));
}

std::expected<Work, std::string> check_command(const UpdaterFacility& facility,
                                               const ApplicationHandle& app,
                                               const CommandCall& call) {
  return [&facility, app, place = resources_of(app).reserve(call.webview)]() -> Answer {
    auto updater = facility.updater(app);
    if (!updater) return std::unexpected(updater.error());
    auto found = updater->check();
    if (!found) return std::unexpected(found.error());
    if (!*found) return nullptr;
    auto handle = std::make_shared<PageUpdate>(PageUpdate{std::move(*updater), std::move(**found)});
    const AvailableUpdate& update = handle->update;
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    auto rid = place.fill(handle);
    if (!rid) return std::unexpected(std::string(kAskerEnded));
    metadata["rid"] = *rid;
    metadata["currentVersion"] = update.current_version;
    metadata["version"] = update.version;
    metadata["date"] = update.date
                           ? nlohmann::ordered_json(support::format_offset_date_time(*update.date))
                           : nlohmann::ordered_json(nullptr);
    metadata["body"] =
        update.notes ? nlohmann::ordered_json(*update.notes) : nlohmann::ordered_json(nullptr);
    auto raw = support::read_ordered_json(update.manifest.dump());
    if (!raw) return std::unexpected(raw.error().text);
    metadata["rawJson"] = std::move(*raw);
    return metadata;
  };
}

std::expected<Work, std::string> download_command(const ApplicationHandle& app,
                                                  const CommandCall& call) {
  auto args = download_args(app, call);
  if (!args) return std::unexpected(args.error());
  return [place = resources_of(app).reserve(call.webview), args = *args]() -> Answer {
    const auto& [updater, update] = *args.handle;
    const ProgressMessages& messages = args.messages;
    auto bytes =
        updater.download(update, messages.progress(), messages.finished(), messages.started());
    messages.channel.close();
    if (!bytes) return std::unexpected(bytes.error());
    // Only bytes whose signature holds become a handle that install takes.
    if (auto verified = updater.verify(update, *bytes); !verified)
      return std::unexpected(verified.error());
    auto rid = place.fill(std::make_shared<DownloadedPackage>(std::move(*bytes)));
    if (!rid) return std::unexpected(std::string(kAskerEnded));
    return *rid;
  };
}

std::expected<Work, std::string> install_command(const ApplicationHandle& app,
                                                 const CommandCall& call) {
  auto handle = handle_arg<PageUpdate>(app, call, "updateRid");
  if (!handle) return std::unexpected(handle.error());
  auto package = handle_arg<DownloadedPackage>(app, call, "bytesRid");
  if (!package) return std::unexpected(package.error());
  return [handle = *handle, package = *package]() -> Answer {
    const auto& [updater, update] = *handle;
    // The bytes were verified for the update they were downloaded for; the page may pair
    // them with another handle, so they are checked against this one.
    if (auto verified = updater.verify(update, package->bytes); !verified)
      return std::unexpected(verified.error());
    // A started installer ends the program; only a failure comes back.
    if (auto installed = updater.install(update, package->bytes); !installed)
      return std::unexpected(installed.error());
    return nullptr;
  };
}

std::expected<Work, std::string> download_and_install_command(const ApplicationHandle& app,
                                                              const CommandCall& call) {
  auto args = download_args(app, call);
  if (!args) return std::unexpected(args.error());
  return [args = *args]() -> Answer {
    const auto& [updater, update] = *args.handle;
    const ProgressMessages& messages = args.messages;
    auto installed = updater.download_and_install(update, messages.progress(), messages.finished(),
                                                  messages.started());
    messages.channel.close();
    if (!installed) return std::unexpected(installed.error());
    return nullptr;
  };
}

}  // namespace

bool UpdaterFacility::handle_command(const ApplicationHandle& app, std::string_view command,
                                     CommandCall& call) {
  std::expected<Work, std::string> work;
  if (command == "check")
    work = check_command(*this, app, call);
  else if (command == "download")
    work = download_command(app, call);
  else if (command == "install")
    work = install_command(app, call);
  else if (command == "download_and_install")
    work = download_and_install_command(app, call);
  else
    return false;
  if (!work)
    call.reply.answer(CommandReply::error(work.error()));
  else
    answer_from_runtime(call, std::move(*work));
  return true;
}

}  // namespace mivra::host::facilities::updater
