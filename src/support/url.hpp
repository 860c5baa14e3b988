#pragma once
// A parsed absolute URL, canonicalised the way browsers do: scheme and host lower-cased,
// numeric IPv4 and IPv6 hosts in their usual form, the scheme's default port dropped, dot
// segments of the path resolved, an empty path of a special scheme written as "/", and
// characters outside each part's allowed set percent-encoded. Hosts that need the
// internationalised-name mapping are refused.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mivra::support {

struct Url {
  std::string scheme;  // without ':'
  std::string username;
  std::string password;
  std::string host;                     // empty for URLs without authority (mailto:, data:)
  std::optional<std::uint16_t> port;    // absent when default or not given
  std::string path;                     // "/" for special schemes without a path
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

// The characters that each part of a URL writes percent-encoded. Bytes that are not UTF-8
// become the encoded replacement character.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };
std::string percent_encode(std::string_view text, EncodeSet set);
std::string percent_decode(std::string_view text);

// The host as a URL of a special scheme (special) or of another scheme carries it.
std::expected<std::string, std::string> canonical_host(std::string_view text, bool special);
// A path that starts after the authority: dot segments resolved, characters encoded.
std::string canonical_path(std::string_view raw, bool special);

}  // namespace mivra::support
