#pragma once
// A parsed absolute URL, canonicalised the way browsers do for the parts this program uses:
// scheme and host lower-cased, the scheme's default port dropped, an empty path of a
// special scheme written as "/".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mivra::support {

struct Url {
  std::string scheme;    // without ':'
  std::string username;
  std::string password;
  std::string host;      // empty for URLs without authority (mailto:, data:)
  std::optional<std::uint16_t> port;  // absent when default or not given
  std::string path;      // "/" for special schemes without a path
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'
  bool has_authority = false;

  // The serialised form ("href").
  std::string href() const;
  // scheme://host[:port] for URLs with an authority, "null" otherwise.
  std::string origin() const;
  bool operator==(const Url&) const = default;
};

// True for the schemes that have authorities and default ports (http, https, ws, wss, ftp, file).
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses an absolute URL. The error text says what is wrong.
std::expected<Url, std::string> parse_url(std::string_view text);

}  // namespace mivra::support
