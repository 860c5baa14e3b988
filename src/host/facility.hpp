#pragma once
// A facility of the host: a named service that pages reach under "plugin:NAME|cmd" keys.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc.hpp"

namespace mivra::host {

class ApplicationHandle;

class Facility {
 public:
  virtual ~Facility() = default;
  // The name in command keys ("opener" for "plugin:opener|open_url").
  virtual std::string_view name() const = 0;
  // Called once while the application is built, in order of registration.
  virtual std::expected<void, std::string> setup(const ApplicationHandle&) { return {}; }
  // Handles one command of this facility. Returns false, leaving the call unanswered, for a
  // command it does not know.
  virtual bool handle_command(const ApplicationHandle&, std::string_view command,
                              CommandCall& call) {
    (void)command;
    (void)call;
    return false;
  }
  // Scripts that this facility adds to every document, after the page-side interface.
  virtual std::vector<std::string_view> page_scripts() const { return {}; }
};

}  // namespace mivra::host
