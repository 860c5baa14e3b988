/*
 * Provides two page commands that hand addresses to the system through the application's open_url:
 * one opens a URL that the call's scope admits, the other opens the folders holding given files.
 * Scope values are JSON objects whose "url" patterns are compared by a small wildcard matcher.
 * Both commands finish checking their arguments before anything opens.
 */
#include "host/facilities/opener/opener.hpp"

#include <array>
#include <filesystem>
#include <set>

namespace mivra::host {
namespace embedded {
// A const array at namespace scope would have internal linkage; extern makes this name the
// definition that lives elsewhere. page_scripts() picks its script by position, so the order of
// the array matters.
extern const std::array<std::string_view, 3> kHostScripts;
}  // namespace embedded

namespace facilities {
namespace {

bool any_matches(std::string_view url, const std::vector<nlohmann::json>& values) {
  for (const auto& v : values) {
    // An entry that is not an object, or has no string under "url", matches nothing and is passed
    // over.
    if (!v.is_object()) continue;
    auto pattern = v.find("url");
    if (pattern != v.end() && pattern->is_string() &&
        star_match(pattern->get_ref<const std::string&>(), url))
      return true;
  }
  return false;
}

// A file URL for a local folder, every byte outside the unreserved set and "/" escaped.
std::string file_url(const std::filesystem::path& folder) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned, so that bytes from 128 up give table indexes from 8 to 15 and not negative ones. A
  // space (0x20) becomes "%20", and a two-byte UTF-8 letter becomes two escapes.
  for (unsigned char c : folder.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

bool star_match(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point: the last star seen.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The star takes one more character and the rest of the pattern starts over. With "a*bc" and
      // "abxbc", the star first takes nothing, "b" matches and "c" fails on "x"; the star then
      // grows to "b" and to "bx", after which "bc" matches to the end.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(std::string_view url, const CallScope& scope) {
  return any_matches(url, scope.allow) && !any_matches(url, scope.deny);
}

OpenerFacility::OpenerFacility() : TableFacility("opener") {
  add("open_url", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto url = required_arg<std::string>(call, "url");
    if (!url) return std::unexpected(url.error());
    auto with = optional_arg<std::string>(call, "with");
    if (!with) return std::unexpected(with.error());
    // Naming the program that opens the address would let a page start any program.
    if (*with) return std::unexpected("opening with a chosen program is not supported");
    if (!url_in_scope(*url, call.scope))
      return std::unexpected("Not allowed to open the URL " + *url);
    if (auto opened = app.open_url(*url); !opened) return std::unexpected(opened.error());
    return nullptr;
  });
  add("reveal_item_in_dir", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    const auto& args = args_of(call);
    auto paths = args.find("paths");
    if (paths == args.end() || !paths->is_array() || paths->empty())
      return std::unexpected(invalid_argument("paths", "a list of paths"));
    // A set, so that "/a/x" and "/a/y" open "/a" once. It is filled completely before the loop
    // below opens anything, so one bad path refuses the whole call.
    std::set<std::filesystem::path> folders;
    for (const auto& p : *paths) {
      if (!p.is_string()) return std::unexpected(invalid_argument("paths", "a list of paths"));
      const auto& text = p.get_ref<const std::string&>();
      // Checked as a path, "/etc/passwd\0junk" would be /etc/passwd: refused as an address
      // with a NUL is, before anything opens.
      if (text.find('\0') != std::string::npos) return std::unexpected(std::string(kNulRefusal));
      std::filesystem::path path(text);
      std::error_code ec;
      if (!path.is_absolute() || !std::filesystem::exists(path, ec))
        return std::unexpected("no such item: " + path.string());
      // Normalized before the parent is taken: "/a/b/../c" gives "/a", where the raw text would
      // give "/a/b/..".
      folders.insert(path.lexically_normal().parent_path());
    }
    for (const auto& folder : folders)
      if (auto opened = app.open_url(file_url(folder)); !opened)
        return std::unexpected(opened.error());
    return nullptr;
  });
}

std::vector<std::string_view> OpenerFacility::page_scripts() const {
  return {embedded::kHostScripts[1]};
}

}  // namespace facilities
}  // namespace mivra::host
