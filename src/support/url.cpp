#include "support/url.hpp"

#include <algorithm>
#include <cctype>

namespace mivra::support {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::ranges::all_of(s, [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

bool forbidden_host_char(unsigned char c) {
  return c <= 0x20 || c == 0x7f || c == '#' || c == '/' || c == ':' || c == '<' || c == '>' ||
         c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|' ||
         c == '%';
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are not part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  std::string_view rest = cleaned;

  auto colon = rest.find(':');
  if (colon == std::string_view::npos || !valid_scheme(rest.substr(0, colon)))
    return std::unexpected("relative URL without a base");
  Url url;
  url.scheme = lower(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);
  const bool special = is_special_scheme(url.scheme);

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    url.has_authority = true;
  } else if (special && url.scheme != "file") {
    // http:example.com and http:/example.com are read as if the slashes were there.
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    url.has_authority = true;
  }

  if (url.has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      auto c = info.find(':');
      url.username = std::string(info.substr(0, c));
      if (c != std::string_view::npos) url.password = std::string(info.substr(c + 1));
    }
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
      auto close = host.find(']');
      if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
      port = host.substr(close + 1);
      host = host.substr(0, close + 1);
      if (!port.empty()) {
        if (port.front() != ':') return std::unexpected("invalid port");
        port.remove_prefix(1);
      }
    } else if (auto c = host.rfind(':'); c != std::string_view::npos) {
      port = host.substr(c + 1);
      host = host.substr(0, c);
    }
    if (host.empty() && special && url.scheme != "file") return std::unexpected("empty host");
    if (host.front() != '[') {
      for (unsigned char c : host)
        if (forbidden_host_char(c)) return std::unexpected("invalid domain character");
    }
    url.host = lower(host);
    if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::unexpected("invalid port number");
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return std::unexpected("invalid port number");
      }
      if (default_port(url.scheme) != static_cast<std::uint16_t>(value))
        url.port = static_cast<std::uint16_t>(value);
    }
  }

  url.path = std::string(rest);
  if (special) {
    std::ranges::replace(url.path, '\\', '/');
    if (url.path.empty()) url.path = "/";
  }
  return url;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (!has_authority || host.empty() || scheme == "file") return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

}  // namespace mivra::support
