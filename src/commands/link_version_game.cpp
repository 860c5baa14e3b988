/*
 * Answers three independent page requests through the application handle or a child process. A
 * link reaches the system's opener only after its scheme passes the allowed list, the version is
 * read from the package information, and the game is looked for in the text that tasklist prints.
 */
#include "commands/link_version_game.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "support/process.hpp"
#include "support/utf8.hpp"

namespace mivra::commands {

bool is_openable_link(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = url.substr(0, colon);
  return std::ranges::any_of(kOpenableSchemes, [scheme](std::string_view allowed) {
    // Only the link's side is lowered, so the allowed schemes must be written in lower case:
    // "HTTPS" matches "https".
    return std::ranges::equal(scheme, allowed, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
  });
}

std::expected<void, std::string> open_browser(const host::ApplicationHandle& app,
                                              std::string_view url) {
  if (!is_openable_link(url)) return std::unexpected(kRefusedLink);
  return app.open_url(url);
}

std::string get_app_version(const host::ApplicationHandle& app) {
  return app.package_info().version_text;
}

bool is_valorant_running() {
  static const std::array<std::string, 3> args = {"/FI", "IMAGENAME eq VALORANT.exe", "/NH"};
  auto listed = support::run_and_capture("tasklist", args);
  if (!listed) return false;
  // Console output may be in a legacy code page: decode what is UTF-8 and search the rest
  // all the same.
  auto text = support::to_lower(support::decode_utf8_lossy(listed->out));
  // The text is searched because a listing without a match can also end normally.
  return text.find(U"valorant") != std::u32string::npos;
}

}  // namespace mivra::commands
