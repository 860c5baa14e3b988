#pragma once
// The application's shared state behind every ApplicationHandle. Host-internal.
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/app.hpp"

namespace mivra::host {

class AppState : public std::enable_shared_from_this<AppState> {
 public:
  config::ApplicationContext context;
  std::unique_ptr<Backend> backend;
  std::vector<std::unique_ptr<Facility>> facilities;
  CommandHandler command_handler;
  SetupStep setup;
  std::vector<WindowEventListener> listeners;
  std::vector<TrayIconEntry> tray_icons;  // kept until the program ends
  std::unique_ptr<TaskRuntime> runtime;

  std::mutex before_exit_lock;
  std::vector<std::function<void()>> before_exit;
};

}  // namespace mivra::host
