// The updater's commands as a page of the program sends them, through the host's permission
// check, against the local HTTPS server and packages signed with minisign.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "host/facilities/resources/resources.hpp"
#include "update/update_fixture_helpers.hpp"

namespace mivra::host::facilities::updater {
namespace {

namespace fs = std::filesystem;
using testing::make_updater_app;
using testing::update_peers;

// One finished call. Errors are held as a JSON string, so tests compare `value` the same way for
// both outcomes.
struct Reply {
  bool ok = false;
  nlohmann::json value;  // the answer, or the error text
  // Kept because parsing into nlohmann::json sorts the members and loses the order in which they
  // were sent.
  std::string text;      // the answer's JSON text as it came
};

// Hands one call to the host as the program's own page in `window` (its top document, or that
// of another frame) sends it.
std::future<CommandReply> send_call(const testing::UpdaterApp& u, const std::string& key,
                                    nlohmann::json args, const std::string& window,
                                    const std::string& frame = {}) {
  // Shared, because a promise cannot be copied while the reply callback may be, and because it
  // must outlive this function. A promise takes one value, so a second answer would throw.
  auto answer = std::make_shared<std::promise<CommandReply>>();
  auto answered = answer->get_future();
  u.t.app.handle_page_call(
      {.webview = {window, window, frame},
       .origin = PageOrigin::local(),
       .key = key,
       .args = std::move(args),
       .reply = ReplyChannel([answer](CommandReply r) { answer->set_value(r); })});
  return answered;
}

// Plays the event loop (the test's thread is the loop's) until the call's one answer has come.
Reply await_reply(const testing::UpdaterApp& u, std::future<CommandReply> answered,
                  const std::string& key) {
  // Each round waits 10 ms, so the limit of 12000 rounds gives a call about two minutes.
  for (int i = 0; answered.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready;
       ++i) {
    // Work that the host hands to the event loop runs on this thread. Just blocking on the future
    // could wait forever for a step that only this call can carry out.
    u.t.backend->drain();
    if (i == 12000) throw std::runtime_error(key + " was never answered");
  }
  CommandReply r = answered.get();
  // Only a successful answer is parsed as JSON; an error is wrapped as a string.
  return {r.ok, r.ok ? nlohmann::json::parse(r.json) : nlohmann::json(r.error_text()), r.json};
}

Reply page_call(const testing::UpdaterApp& u, const std::string& key,
                nlohmann::json args = nlohmann::json::object(), const std::string& window = "main",
                const std::string& frame = {}) {
  // Sends and waits in one go; tests that must act while a call is still running use the two
  // halves separately.
  return await_reply(u, send_call(u, key, std::move(args), window, frame), key);
}

// The payloads that reached the page of `window` under callback `id`.
std::vector<nlohmann::json> channel_payloads(testing::UpdaterApp& u, std::uint32_t id,
                                             const std::string& window = "main") {
  // Messages may still be queued for the loop, so they are delivered before the page's list is
  // read.
  u.t.backend->drain();
  std::vector<nlohmann::json> out;
  for (const auto& text : u.t.backend->page_messages(window)) {
    auto message = nlohmann::json::parse(text);
    // The page's list holds the messages of all its callbacks, so those of other ids are skipped.
    if (message["callback"] == id) out.push_back(message["payload"]);
  }
  return out;
}

// The form in which a page passes a channel as an argument; what is sent on it comes back under
// the callback `id`.
nlohmann::json channel(std::uint32_t id) { return {{"__channel__", id}}; }

std::string nsis_package(std::size_t size = 64) {
  std::string bytes(size, 'x');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  return bytes;
}

// In the child of a death test: installs through the page's `command` with a launcher that
// succeeds. Coming back at all is a fault.
[[noreturn]] void install_then_come_back(const fs::path& tmp, const fs::path& record,
                                         const std::string& command) {
  // The record file is how the parent learns of the launch, as the launcher's own list disappears
  // with this child process.
  auto u = make_updater_app(tmp, {}, record);
  auto found = page_call(u, "plugin:updater|check");
  const nlohmann::json download = {{"rid", found.value["rid"]}, {"onEvent", channel(5)}};
  if (command == "install") {
    // The answer is a handle on the bytes held by the host, not the bytes themselves; install
    // takes it together with the update's handle.
    Reply bytes = page_call(u, "plugin:updater|download", download);
    (void)page_call(u, "plugin:updater|install",
                    {{"updateRid", found.value["rid"]}, {"bytesRid", bytes.value}});
  } else {
    (void)page_call(u, "plugin:updater|download_and_install", download);
  }
  std::fprintf(stderr, "%s was answered\n", command.c_str());
  // The parent expects code 0, so 3 marks the return as a failure. _Exit leaves at once, without
  // destructors or exit handlers that could alter the outcome.
  std::_Exit(3);
}

class UpdaterPage : public ::testing::Test {
 protected:
  void SetUp() override { update_peers().server->clear(); }

  // The signature is passed separately so that a test can publish one that does not fit the
  // package.
  void publish(const std::string& package, const std::string& signature) {
    update_peers().server->route("/manifest", 200,
                                 testing::manifest_for("1.0.1", signature).dump());
    update_peers().server->route("/package", 200, package);
  }
  // The valid case: signed with the key that the application's settings hold.
  void publish(const std::string& package) { publish(package, update_peers().key->sign(package)); }

  // The rid of the update that a check from `window` (and `frame`) found.
  std::uint32_t found_update(testing::UpdaterApp& u, const std::string& window = "main",
                             const std::string& frame = {}) {
    auto r = page_call(u, "plugin:updater|check", nlohmann::json::object(), window, frame);
    // A check without an update succeeds with null, so success alone does not prove that there is
    // a handle. It throws because a gtest ASSERT cannot be used in a function that returns a
    // value.
    if (!r.ok || !r.value.is_object()) throw std::runtime_error("no update: " + r.value.dump());
    return r.value["rid"].get<std::uint32_t>();
  }

  // A member, so it is destroyed after the application that a test body creates on it.
  testing::TempDir temp;
};

TEST_F(UpdaterPage, CheckAnswersNullAHandleOrTheFacilitysText) {
  auto u = make_updater_app(temp.path());
  update_peers().server->route("/manifest", 204);
  // The page is told of no update with a plain null, unlike check_app_update, which answers an
  // object with "available" set to false.
  Reply none = page_call(u, "plugin:updater|check", {{"timeout", 30}});
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null()) << none.value;

  const std::string package = nsis_package();
  const std::string signature = update_peers().key->sign(package);
  publish(package, signature);
  Reply found = page_call(u, "plugin:updater|check");
  ASSERT_TRUE(found.ok) << found.value;
  std::vector<std::string> keys;
  // `found.value` has its members sorted, so the order on the wire is checked by parsing the text
  // again into a type that keeps it.
  const auto in_order = nlohmann::ordered_json::parse(found.text);
  for (const auto& [key, value] : in_order.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body",
                                            "rawJson"}));
  EXPECT_TRUE(found.value["rid"].is_number_unsigned());
  EXPECT_EQ(found.value["currentVersion"], "1.0.0");
  EXPECT_EQ(found.value["version"], "1.0.1");
  EXPECT_EQ(found.value["date"], "2025-03-04 5:06:07.0 +00:00:00");
  EXPECT_EQ(found.value["body"], "Corrections");
  // The manifest comes back as a JSON object, not as text, with the members the other fields do
  // not show, such as the platforms.
  EXPECT_EQ(found.value["rawJson"], testing::manifest_for("1.0.1", signature));

  // The facility's own text reaches the page, without the shell's French prefix.
  update_peers().server->route("/manifest", 500);
  Reply failed = page_call(u, "plugin:updater|check");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterPage, AManifestNestedPastTheLimitIsRefusedAndOneWithinItKeptWhole) {
  auto u = make_updater_app(temp.path());
  // As deep as in the test of check_app_update, but the page receives the error without the French
  // prefix.
  update_peers().server->route("/manifest", 200, testing::manifest_with_nested_member(100'000));
  Reply refused = page_call(u, "plugin:updater|check");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "error decoding response body: JSON nested deeper than 512 levels");

  // 511 levels inside the manifest object make 512 in all, the most that is accepted.
  const std::string manifest = testing::manifest_with_nested_member(511);
  update_peers().server->route("/manifest", 200, manifest);
  Reply found = page_call(u, "plugin:updater|check");
  // Prints only the first 200 characters, as the nested manifest is long.
  ASSERT_TRUE(found.ok) << found.text.substr(0, 200);
  // Comparing the whole value shows that the deep "extra" member, which the updater does not use,
  // is kept as well.
  EXPECT_EQ(found.value["rawJson"], nlohmann::json::parse(manifest));
}

TEST_F(UpdaterPage, DownloadSendsItsProgressInOrderAndGivesAHandleOnTheBytes) {
  auto u = make_updater_app(temp.path());
  // Large enough that it can arrive in several pieces. Their number is not fixed, so the test adds
  // up the sizes instead of counting them.
  const std::string package = nsis_package(300000);
  publish(package);
  const std::uint32_t rid = found_update(u);

  Reply downloaded =
      page_call(u, "plugin:updater|download", {{"rid", rid}, {"onEvent", channel(7)}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value;
  ASSERT_TRUE(downloaded.value.is_number_unsigned());

  auto payloads = channel_payloads(u, 7);
  ASSERT_GE(payloads.size(), 4u);  // Started, at least one Progress, Finished, the end mark
  // The numbering starts at 0 and has no gaps, so a page can put the messages in order.
  for (std::size_t i = 0; i < payloads.size(); ++i) EXPECT_EQ(payloads[i]["index"], i);
  EXPECT_EQ(payloads.front()["message"],
            (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  std::size_t received = 0;
  // Skips Started at the front and Finished and the end mark at the back. With four payloads only
  // index 1 is left. Adding 2 to `i` avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 2 < payloads.size(); ++i) {
    EXPECT_EQ(payloads[i]["message"]["event"], "Progress");
    received += payloads[i]["message"]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(payloads[payloads.size() - 2]["message"], (nlohmann::json{{"event", "Finished"}}));
  // The end mark carries no message but takes the next index: with four payloads it is 3.
  EXPECT_EQ(payloads.back(), (nlohmann::json{{"index", payloads.size() - 1}, {"end", true}}));

  // Downloading writes nothing and starts nothing; the handle is the calling page's alone.
  EXPECT_TRUE(fs::is_empty(temp.path()));
  EXPECT_TRUE(u.launcher->launches.empty());
  // The same program, but another window. The error names the update's id, so that handle is
  // refused before the one on the bytes matters.
  Reply elsewhere = page_call(u, "plugin:updater|install",
                              {{"updateRid", rid}, {"bytesRid", downloaded.value}}, "overlay");
  EXPECT_EQ(elsewhere.value, "resource id " + std::to_string(rid) + " is invalid");
  // The owning page can still close its handle, so the refused attempt did not use it up.
  EXPECT_TRUE(page_call(u, "plugin:resources|close", {{"rid", downloaded.value}}).ok);
}

TEST_F(UpdaterPage, HandlesBelongToTheAskingDocumentAndGoWithIt) {
  auto u = make_updater_app(temp.path());
  publish(nsis_package());
  // A reference to the live table, so each size() below shows the handles held at that moment.
  const ResourceTable& table = resources_of(u.t.app);
  // Found by the frame "ad" inside the main window, so the handle belongs to that frame and not to
  // the window.
  const std::uint32_t rid = found_update(u, "main", "ad");
  const nlohmann::json download = {{"rid", rid}, {"onEvent", channel(2)}};
  Reply top = page_call(u, "plugin:updater|download", download, "main");
  EXPECT_EQ(top.value, "resource id " + std::to_string(rid) + " is invalid")
      << "the top document used the handle of a frame";
  Reply bytes = page_call(u, "plugin:updater|download", download, "main", "ad");
  ASSERT_TRUE(bytes.ok) << bytes.value;
  // A sibling frame in the same window is refused as well, although both ids exist.
  Reply install = page_call(u, "plugin:updater|install",
                            {{"updateRid", rid}, {"bytesRid", bytes.value}}, "main", "chat");
  EXPECT_EQ(install.value, "resource id " + std::to_string(rid) + " is invalid");
  // The update and its downloaded bytes. The refused calls neither removed a handle nor added one.
  EXPECT_EQ(table.size(), 2u);
  u.t.backend->end_frame("main", "ad");
  EXPECT_EQ(table.size(), 0u);

  // The document ends while its download runs: what the download brings is not kept.
  const std::uint32_t again = found_update(u, "main", "ad");
  // Sent without waiting, so that the frame can be ended before this thread plays the event loop
  // for the call.
  auto answered = send_call(u, "plugin:updater|download", {{"rid", again}, {"onEvent", channel(3)}},
                            "main", "ad");
  u.t.backend->end_frame("main", "ad");
  (void)await_reply(u, std::move(answered), "download");
  // Neither the update's handle nor one for the late bytes is left. Waiting for the answer first
  // makes sure that the download is over when the table is counted.
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(u.launcher->launches.empty());
}

TEST_F(UpdaterPage, ABadSignatureIsRefusedBeforeAnythingIsWrittenOrStarted) {
  const std::string package = nsis_package();
  // The first case serves intact bytes signed by a key the settings do not hold. The second signs
  // with the right key but serves one byte more than was signed. The two give different errors.
  struct Case {
    const char* name;
    std::string served;  // what the server sends for the package
    std::string signature;
    std::string expected;
  } cases[] = {
      {"another key", package, update_peers().other_key->sign(package),
       "The signature was created with a different key than the one provided"},
      {"altered bytes", package + "!", update_peers().key->sign(package),
       "The signature verification failed"},
  };
  for (const auto& c : cases) {
    // Both ways to download must refuse, including the one that would go straight on to install.
    for (const std::string command : {"download", "download_and_install"}) {
      // A new folder and application for each round, so that the checks for emptiness see only
      // this round's effects.
      testing::TempDir root;
      auto u = make_updater_app(root.path());
      publish(c.served, c.signature);
      const std::uint32_t rid = found_update(u);
      Reply r = page_call(u, "plugin:updater|" + command, {{"rid", rid}, {"onEvent", channel(3)}});
      EXPECT_FALSE(r.ok) << c.name << ", " << command;
      EXPECT_EQ(r.value, c.expected) << c.name << ", " << command;
      EXPECT_TRUE(fs::is_empty(root.path())) << c.name << ", " << command;
      EXPECT_TRUE(u.launcher->launches.empty()) << c.name << ", " << command;
      EXPECT_TRUE(u.t.backend->ops().empty()) << c.name << ", " << command;
      // The page's channel still ends, so that it lets go of its callback.
      auto payloads = channel_payloads(u, 3);
      // Calling back() on an empty vector is undefined, so the test must stop here if nothing
      // came.
      ASSERT_FALSE(payloads.empty());
      EXPECT_EQ(payloads.back()["end"], true) << c.name << ", " << command;
    }
  }
}

TEST_F(UpdaterPage, AnInstallerThatCannotStartIsAnsweredWithItsText) {
  auto u = make_updater_app(temp.path());
  publish(nsis_package());
  const std::uint32_t rid = found_update(u);
  Reply bytes = page_call(u, "plugin:updater|download", {{"rid", rid}, {"onEvent", channel(1)}});
  ASSERT_TRUE(bytes.ok) << bytes.value;
  // Set only after the download, so that the install is the step that fails. The facility shares
  // this launcher and meets the failure at its next start.
  u.launcher->failure = "launcher refused (os error 1)";
  Reply r = page_call(u, "plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes.value}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "launcher refused (os error 1)");
  // The launcher records a start before refusing it, so one entry means one attempt and no retry.
  ASSERT_EQ(u.launcher->launches.size(), 1u);
}

TEST_F(UpdaterPage, AStartedInstallerEndsTheProgramWithCodeZero) {
  publish(nsis_package());
  for (const std::string command : {"install", "download_and_install"}) {
    testing::TempDir root;
    const fs::path record = root.path() / "launch-record";
    // Kept apart from the launch record, so that the installer's folder is the only entry in it.
    const fs::path tmp = root.path() / "tmp";
    fs::create_directories(tmp);
    // The statement runs in a child process, because a successful install ends the program. What
    // it did can be judged afterwards only by its exit code and the files it left.
    EXPECT_EXIT(install_then_come_back(tmp, record, command), ::testing::ExitedWithCode(0), "")
        << command;
    std::vector<fs::path> folders(fs::directory_iterator(tmp), {});
    // Guards folders[0] below, and shows that one install makes a single folder.
    ASSERT_EQ(folders.size(), 1u) << command;
    // The version in the name is the one announced by the manifest, not the running 1.0.0.
    const fs::path installer = folders[0] / "Mivra-Tracker-1.0.1-installer.exe";
    EXPECT_EQ(testing::read_file(installer), nsis_package()) << command;
    // The launcher writes the path and the parameters on a line each. The application was made
    // without program arguments, so nothing follows /ARGS.
    EXPECT_EQ(testing::read_file(record), installer.string() + "\n/P /UPDATE /R /ARGS\n")
        << command;
  }
}

}  // namespace
}  // namespace mivra::host::facilities::updater
