#pragma once
// The program's application (every facility and handler of start-up) on the headless backend,
// with both windows created as at start and the test's thread as the event loop's thread; and
// page calls whose answers a test can read. The setup step is not run.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/test_app.hpp"
#include "host/app.hpp"
#include "host/headless/headless_backend.hpp"
#include "host/ipc.hpp"
#include "host/facilities/global_shortcut/accelerator.hpp"
#include "shell/handlers.hpp"
#include "shell/startup.hpp"

namespace mivra::testing {

// The answers that reached one call's page.
class Replies {
 public:
  host::ReplyChannel channel() {
    return host::ReplyChannel([this](host::CommandReply reply) {
      std::lock_guard guard(lock_);
      replies_.push_back(std::move(reply));
      arrived_.notify_all();
    });
  }
  std::vector<host::CommandReply> all() const {
    std::lock_guard guard(lock_);
    return replies_;
  }
  // Waits until a task has answered; the limit only keeps a broken test from hanging.
  std::vector<host::CommandReply> wait(std::size_t count = 1) const {
    std::unique_lock guard(lock_);
    arrived_.wait_for(guard, std::chrono::seconds(60), [&] { return replies_.size() >= count; });
    return replies_;
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<host::CommandReply> replies_;
};

class HeadlessApp {
 public:
  HeadlessApp() {
    auto app = make_test_app(shell::make_builder());
    backend_ = app.backend;
    state_ = std::move(app.keep);
  }
  // Tasks still holding a call keep the application alive; it must not end on their thread.
  ~HeadlessApp() {
    while (state_.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  host::ApplicationHandle handle() const { return host::ApplicationHandle(state_); }
  host::ApplicationHandle app() const { return handle(); }
  host::headless::HeadlessBackend& backend() { return *backend_; }
  host::headless::WindowState& window(std::string_view label) { return *backend_->window(label); }
  host::Window get(std::string_view label) const { return *handle().get_window(label); }

  // A call as the host hands it to the dispatcher from a page of the window.
  host::CommandCall call(std::string name, host::CallPayload args, Replies& replies,
                         std::string window = "main") {
    return host::CommandCall{.webview = {window, window},
                             .name = std::move(name),
                             .args = std::move(args),
                             .headers = {},
                             .reply = replies.channel(),
                             .scope = {},
                             .app = state_};
  }

  // Dispatches a call made with these arguments and gives what it answered at once.
  struct Outcome {
    bool taken = false;
    std::vector<host::CommandReply> replies;
  };
  Outcome dispatch(std::string name, host::CallPayload args = nlohmann::json::object(),
                   std::string window = "main") {
    Replies replies;
    auto c = call(std::move(name), std::move(args), replies, std::move(window));
    bool taken = shell::dispatch_command(c);
    return {taken, replies.all()};
  }

 private:
  host::headless::HeadlessBackend* backend_ = nullptr;
  std::shared_ptr<host::AppState> state_;
};

// An accelerator written as text; the test's own texts are valid.
inline host::facilities::global_shortcut::Accelerator shortcut(std::string_view text) {
  auto parsed = host::facilities::global_shortcut::parse_accelerator(text);
  if (!parsed) throw std::invalid_argument(parsed.error());
  return *parsed;
}

inline host::CommandReply ok(std::string json) { return host::CommandReply::success(json); }
inline host::CommandReply err(std::string_view text) { return host::CommandReply::error(text); }

}  // namespace mivra::testing
