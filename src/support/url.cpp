/*
 * Parses an absolute URL into canonical, percent-encoded parts and joins them again, so that
 * different spellings of an address can give the same text. parse_url cleans the text and cuts off
 * scheme, fragment, query and authority in that order; what remains is the path. Whether the
 * scheme is special decides several rules on the way: backslashes as slashes, the form of the
 * host, the encoding of the query. Hosts go through canonical_host, which hands numeric and
 * bracketed ones to the IPv4 and IPv6 readers. href() and origin() join the stored parts and do
 * not encode again.
 */
#include "support/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "support/utf8.hpp"

namespace mivra::support {
namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return std::isxdigit(c) != 0; }
// Expects a character that is_hex accepts; the 0x20 bit turns A to F into a to f.
int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(static_cast<unsigned char>(s[0]))) return false;
  return std::ranges::all_of(s, [](unsigned char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// The % is not in this list, so a host of a non-special scheme may keep its escapes;
// forbidden_domain_char adds it, as a domain has been decoded before that test.
bool forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
         c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// Writes 1 to 4 bytes by the size of the code point: the lead byte holds the top bits and each
// further byte six more. U+FFFD gives EF BF BD.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

}  // namespace

std::string percent_encode(std::string_view text, EncodeSet set) {
  // Query, Path and Userinfo each add to the one before, and controls and non-ASCII bytes are in
  // every set. The % is in none, so escapes already in the text stay as they are and are not
  // encoded twice.
  auto in_set = [set](unsigned char c) {
    if (c < 0x20 || c > 0x7e) return true;
    if (set == EncodeSet::C0Control) return false;
    if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (set == EncodeSet::Query) return query;
    if (set == EncodeSet::SpecialQuery) return query || c == '\'';
    bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    if (set == EncodeSet::Path) return path;
    return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';  // Userinfo
  };
  std::string out;
  auto write = [&](std::string_view bytes) {
    for (unsigned char b : bytes) {
      if (in_set(b))
        append_escaped(out, b);
      else
        out += static_cast<char>(b);
    }
  };
  if (is_valid_utf8(text)) {
    write(text);
    return out;
  }
  // Text that is not UTF-8 reads with U+FFFD in place of each ill-formed part, as browsers
  // read it.
  std::string utf8;
  for (char32_t c : decode_utf8_lossy(text)) append_utf8(utf8, c);
  write(utf8);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // An escape needs two hex digits; a % without them is copied as it is. Decoding is a single
    // pass: %2541 becomes %41, not A.
    if (c == '%' && i + 2 < text.size() && is_hex(static_cast<unsigned char>(text[i + 1])) &&
        is_hex(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// One part of a dotted IPv4 address: decimal, 0x-hexadecimal or 0-octal. Values past 2^32 are
// kept saturated, which every caller refuses.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char ch : part) {
    auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (base == 16 && is_hex(c))
      digit = static_cast<unsigned>(hex_value(c));
    else if (is_digit(c) && c - '0' < static_cast<int>(base))
      digit = static_cast<unsigned>(c - '0');
    else
      return std::nullopt;
    // The cap lies above 2^32, the largest limit canonical_ipv4 uses, and is low enough that the
    // next step cannot overflow.
    value = std::min<std::uint64_t>(value * base + digit, std::uint64_t{1} << 33);
  }
  return value;
}

// True when the host's last label is a number, which makes the whole host an IPv4 address.
bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
    if (host.empty()) return false;
  }
  auto dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (!last.empty() && std::ranges::all_of(last, [](unsigned char c) { return is_digit(c); }))
    return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         ipv4_number(last).has_value();
}

std::expected<std::string, std::string> canonical_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed: 1.2.3.4. is read as 1.2.3.4.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::unexpected("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// "[...]" in, the compressed lower-case form in brackets out.
std::expected<std::string, std::string> canonical_ipv6(std::string_view text) {
  const auto fail = std::unexpected(std::string("invalid IPv6 address"));
  std::array<std::uint16_t, 8> pieces{};
  int index = 0;
  // The index of the piece just after the ::, or -1 while none has been seen. The :: takes up one
  // zero piece itself, hence the ++index where this is set.
  int compress = -1;
  std::size_t p = 0;
  // Gives -1 past the end, so the tests below can look ahead without a length check.
  auto at = [&](std::size_t k) -> int {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    compress = ++index;
  }
  while (at(p) != -1) {
    if (index == 8) return fail;
    if (at(p) == ':') {
      if (compress != -1) return fail;
      ++p;
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0 || index > 6) return fail;
      // The digits were read as hexadecimal but are the first decimal number, so p goes back to
      // read them again.
      p -= static_cast<std::size_t>(length);
      int seen = 0;
      while (at(p) != -1) {
        int piece = -1;
        if (seen > 0) {
          if (at(p) != '.' || seen >= 4) return fail;
          ++p;
        }
        if (at(p) == -1 || !is_digit(static_cast<unsigned char>(at(p)))) return fail;
        while (at(p) != -1 && is_digit(static_cast<unsigned char>(at(p)))) {
          int digit = at(p) - '0';
          // A 0 followed by another digit: leading zeros are refused here, while a plain IPv4 host
          // reads them as octal.
          if (piece == 0) return fail;
          piece = piece == -1 ? digit : piece * 10 + digit;
          if (piece > 255) return fail;
          ++p;
        }
        // Two numbers share one piece: 1 and 2 make 1 * 256 + 2 = 0x0102, and index moves on after
        // the second and the fourth.
        pieces[static_cast<std::size_t>(index)] =
            static_cast<std::uint16_t>(pieces[static_cast<std::size_t>(index)] * 0x100 + piece);
        ++seen;
        if (seen == 2 || seen == 4) ++index;
      }
      if (seen != 4) return fail;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return fail;
    } else if (at(p) != -1) {
      return fail;
    }
    pieces[static_cast<std::size_t>(index++)] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after the :: to the end, last one first. For 1::2 the pieces are 1, 0,
    // 2 with compress 2 and index 3, so one swap puts the 2 in piece 7 and zeros fill the gap.
    int swaps = index - compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[static_cast<std::size_t>(index)],
                pieces[static_cast<std::size_t>(compress + swaps - 1)]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    return fail;
  }
  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // A piece before the run has already written one colon, so one more makes the ::.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::uint16_t v = pieces[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 15;
      // Drops leading zeros but always writes the last digit, so a zero piece prints as 0.
      if (d || started || shift == 0) out += digits[d], started = true;
    }
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Single and double dot segments, also in their percent-encoded spellings.
bool single_dot(std::string_view s) { return s == "." || lower(s) == "%2e"; }
bool double_dot(std::string_view s) {
  std::string l = lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

std::expected<std::string, std::string> canonical_host(std::string_view text, bool special) {
  if (!text.empty() && text.front() == '[') {
    if (text.size() < 2 || text.back() != ']') return std::unexpected("invalid IPv6 address");
    return canonical_ipv6(text.substr(1, text.size() - 2));
  }
  // A non-special host is neither decoded nor lower-cased and may be empty; it is only checked and
  // escaped.
  if (!special) {
    for (unsigned char c : text)
      if (forbidden_host_char(c)) return std::unexpected("invalid host character");
    return percent_encode(text, EncodeSet::C0Control);
  }
  // Decoding comes before the checks, so an escaped %2F is refused like a plain slash, and escaped
  // digits still count for the IPv4 test.
  std::string host = percent_decode(text);
  for (unsigned char c : host) {
    // Internationalised names would need the IDNA mapping, which this parser does not carry.
    if (c >= 0x80) return std::unexpected("unsupported non-ASCII host");
    if (forbidden_domain_char(c)) return std::unexpected("invalid domain character");
  }
  host = lower(host);
  if (host.empty()) return std::unexpected("empty host");
  if (ends_in_number(host)) return canonical_ipv4(host);
  return host;
}

std::string canonical_path(std::string_view raw, bool special) {
  if (raw.empty()) return special ? "/" : "";
  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  std::vector<std::string> segments;
  std::size_t i = is_slash(raw.front()) ? 1 : 0;
  for (;;) {
    std::size_t j = i;
    while (j < raw.size() && !is_slash(raw[j])) ++j;
    std::string_view segment = raw.substr(i, j - i);
    bool last = j >= raw.size();
    // Goes up one level, or stays at the root when there is none. As the last segment it leaves an
    // empty one, which keeps the closing slash: /a/b/.. becomes /a/ and /a/.. becomes /.
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, EncodeSet::Path));
    }
    if (last) break;
    i = j + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Nothing for file and for non-special schemes, so parse_url has no port to leave out for them.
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
  // Tabs and line breaks are dropped throughout before any piece is cut, so a scheme or host split
  // by them still reads as one.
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

  // The fragment goes first because it may hold a ?, and the query next because it may hold / and
  // @, which must not reach the authority or the path.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query =
        percent_encode(rest.substr(q + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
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
    // The last @ ends the user information, so in a@b@host the host is host and the user a%40b.
    // The first colon divides name and password; later ones belong to the password and are
    // escaped.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      auto c = info.find(':');
      url.username = percent_encode(info.substr(0, c), EncodeSet::Userinfo);
      if (c != std::string_view::npos)
        url.password = percent_encode(info.substr(c + 1), EncodeSet::Userinfo);
    }
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host holds colons itself, so the port is looked for after the closing bracket.
    if (!host.empty() && host.front() == '[') {
      auto close = host.find(']');
      if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
      port = host.substr(close + 1);
      host = host.substr(0, close + 1);
      if (!port.empty()) {
        if (port.front() != ':') return std::unexpected("invalid port");
        port.remove_prefix(1);
      }
    } else if (auto c = host.find(':'); c != std::string_view::npos) {
      port = host.substr(c + 1);
      host = host.substr(0, c);
    }
    if (host.empty()) {
      if (special && url.scheme != "file") return std::unexpected("empty host");
    } else {
      auto canonical = canonical_host(host, special);
      if (!canonical) return std::unexpected(canonical.error());
      url.host = std::move(*canonical);
      // For file URLs localhost means the same as no host, so both spellings end up with an empty
      // one.
      if (url.scheme == "file" && url.host == "localhost") url.host.clear();
    }
    if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        if (!is_digit(static_cast<unsigned char>(c))) return std::unexpected("invalid port number");
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked at each digit, so value cannot overflow however long the text is; leading zeros
        // add nothing, and 0080 is 80.
        if (value > 65535) return std::unexpected("invalid port number");
      }
      // The scheme's default is left out: https with :443 stores no port, so it prints like the
      // URL without one.
      if (default_port(url.scheme) != static_cast<std::uint16_t>(value))
        url.port = static_cast<std::uint16_t>(value);
    }
  }

  if (url.has_authority || special)
    url.path = canonical_path(rest, special);
  else
    url.path = percent_encode(rest, EncodeSet::C0Control);  // an opaque path (mailto:, data:)
  return url;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    // A password without a name still brings its colon and the @, as in :pw@.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out.append(":").append(password);
      out += "@";
    }
    out += host;
    if (port) out.append(":").append(std::to_string(*port));
  }
  out += path;
  // A query that is present but empty still prints its ?; only an absent one prints nothing.
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Gives the text null where there is no host to name, and for file. A port appears only if it was
// stored, and parse_url does not store the default one.
std::string Url::origin() const {
  if (!has_authority || host.empty() || scheme == "file") return "null";
  std::string out = scheme + "://" + host;
  if (port) out.append(":").append(std::to_string(*port));
  return out;
}

}  // namespace mivra::support
