#pragma once
// The bodies of the four update commands. They run as blocking work of the task runtime (they
// wait for the network or a child process); the dispatcher's task frame reads their arguments
// and writes their answers.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "host/app.hpp"

namespace mivra::update {

// The update-check record ("available", "version", "current_version", "body", "date").
std::expected<nlohmann::ordered_json, std::string> check_app_update(
    const host::ApplicationHandle& app);

// Downloads, verifies and starts the signed installer, then ends the program with code 0:
// it only ever comes back with an error text.
std::expected<void, std::string> install_app_update(const host::ApplicationHandle& app);

// Downloads an installer with PowerShell, checks it, runs it through a detached script and
// ends the program shortly after; answers the success text or an error text.
std::expected<std::string, std::string> apply_in_place_update(const host::ApplicationHandle& app,
                                                              const std::string& url);
std::expected<std::string, std::string> download_and_launch_installer(
    const host::ApplicationHandle& app, const std::string& url);

}  // namespace mivra::update
