// Fuzzes the page-call check and the parsers behind it with whatever a page or a web engine
// could hand the host: the input is split at newlines into key, window label, web-view label
// and the calling frame's URL; the URL is also compiled as a URL pattern and the labels as
// label patterns. Nothing may crash, hang or trip the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/permissions/authority.hpp"
#include "host/acl/check.hpp"

namespace {

using namespace mivra;

const config::PermissionAuthority& authority() {
  static const config::PermissionAuthority built = config::build_permission_authority();
  return built;
}

std::string_view take_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view key = take_line(rest);
  std::string_view window = take_line(rest);
  std::string_view webview = take_line(rest);
  std::string_view page = rest;

  host::CallingWebview calling{std::string(window), std::string(webview)};
  auto origin = host::PageOrigin::of_frame(page);
  auto result = host::acl::check_page_call(authority(), key, calling, origin);
  // Only the program's own pages and its four remote origins are ever let through.
  if (result.allowed && origin.kind == host::PageOrigin::Remote && origin.url.scheme != "http" &&
      origin.url.scheme != "https")
    __builtin_trap();
  if (origin.kind == host::PageOrigin::Remote && !origin.url.scheme.empty())
    (void)support::parse_url(origin.url.href());

  if (auto pattern = host::acl::UrlPattern::compile(page);
      pattern && origin.kind == host::PageOrigin::Remote)
    (void)pattern->matches(origin.url);
  if (auto label = host::acl::LabelPattern::compile(window)) (void)label->matches(webview);
  return 0;
}
