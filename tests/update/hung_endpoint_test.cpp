// Update calls that hang on an endpoint that never answers must not keep other calls waiting.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/headless_app.hpp"
#include "update/update_fixture_helpers.hpp"

namespace mivra::update {
namespace {

using namespace std::chrono_literals;
using testing::update_peers;

// Accepts every connection and never sends a byte: a request to it waits for as long as the
// connection stays open.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 512) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      while (true) {
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0 && errno == EINTR) continue;
        if (connection < 0) return;  // the listener was shut down
        std::lock_guard guard(lock_);
        connections_.push_back(connection);
        accepted_.notify_all();
      }
    });
  }
  ~SilentServer() { hang_up(); }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/manifest"; }

  // Waits until `count` connections are held; the limit only keeps a broken runtime from
  // hanging the test.
  bool wait_for_connections(std::size_t count) {
    std::unique_lock guard(lock_);
    return accepted_.wait_for(guard, 60s, [&] { return connections_.size() >= count; });
  }

  // Closes the listener and every connection: the requests that wait on them fail.
  void hang_up() {
    if (!acceptor_.joinable()) return;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::lock_guard guard(lock_);
    for (int connection : connections_) ::close(connection);
    connections_.clear();
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable accepted_;
  std::vector<int> connections_;
};

// A call from the program's own page in the main window.
void page_call(const host::ApplicationHandle& app, const std::string& key,
               testing::Replies& replies) {
  app.handle_page_call({.webview = {"main", "main"},
                        .origin = host::PageOrigin::local(),
                        .key = key,
                        .args = nlohmann::json::object(),
                        .reply = replies.channel()});
}

TEST(HungEndpoint, UpdateCallsThatNeverGetAnAnswerLeaveOtherCallsAnswered) {
  auto& peers = update_peers();
  peers.server->clear();
  peers.server->route("/manifest", 204);
  auto t = testing::make_test_app(shell::make_builder());
  SilentServer silent;
  testing::set_updater_settings(
      t, {{"endpoints", {silent.url()}}, {"pubkey", peers.key->pubkey_base64()}});

  // More hung calls than the runtime has workers, twice over, of both kinds of check.
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  const std::size_t hung_count = 2 * workers + 2;
  std::vector<std::unique_ptr<testing::Replies>> hung;
  for (std::size_t i = 0; i < hung_count; ++i) {
    hung.push_back(std::make_unique<testing::Replies>());
    page_call(t.app, i % 2 ? "check_app_update" : "plugin:updater|check", *hung.back());
  }
  // Each hung call read its endpoint before it connected; later calls ask the working server.
  ASSERT_TRUE(silent.wait_for_connections(hung_count))
      << "fewer than " << hung_count << " update calls reached the network at once";
  testing::set_updater_settings(
      t, {{"endpoints", {peers.server->url("/manifest")}}, {"pubkey", peers.key->pubkey_base64()}});

  struct Case {
    const char* key;
    std::string answer;
  } cases[] = {
      {"get_app_version", R"("1.0.0")"},
      {"check_app_update",
       R"({"available":false,"version":null,"current_version":null,"body":null,"date":null})"},
      {"plugin:updater|check", "null"},
  };
  for (const auto& c : cases) {
    testing::Replies replies;
    page_call(t.app, c.key, replies);
    auto answers = replies.wait();
    ASSERT_EQ(answers.size(), 1u) << c.key << " was not answered while the hung calls wait";
    EXPECT_TRUE(answers[0].ok) << c.key << ": " << answers[0].error_text();
    EXPECT_EQ(answers[0].json, c.answer) << c.key;
  }
  for (const auto& replies : hung)
    EXPECT_TRUE(replies->all().empty()) << "a hung call was answered";

  // Once the server hangs up, every hung call gets its one answer, an error.
  silent.hang_up();
  for (const auto& replies : hung) {
    auto answers = replies->wait();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok) << answers[0].json;
  }
  // The calls' threads let go of the application (the test holds two owners) before it ends
  // here, not on one of them.
  for (int i = 0; t.keep.use_count() > 2 && i < 60000; ++i) std::this_thread::sleep_for(1ms);
}

}  // namespace
}  // namespace mivra::update
