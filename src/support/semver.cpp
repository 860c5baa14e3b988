/*
 * Reads, prints and orders semantic versions. Parsing cuts off the build metadata, then the
 * pre-release, then splits the three numbers, and the first broken rule ends it with an error
 * text. The comparisons lean on what the parser ensures: numeric pre-release identifiers have no
 * leading zeros. Numeric identifiers stay text throughout, so their length has no limit, while
 * major, minor and patch must fit 64 bits.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <cctype>

namespace mivra::support {
namespace {

// False for empty text. The unsigned char matters, as std::isdigit is undefined for negative
// values other than EOF.
bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](unsigned char c) { return std::isdigit(c); });
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, const char* what) {
  if (!all_digits(s)) return std::unexpected(std::string("invalid ") + what + " version number");
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected(std::string("invalid leading zero in ") + what + " version number");
  std::uint64_t v = 0;
  for (char c : s) {
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d against the limit without computing it, as the product could wrap. With v
    // at 1844674407370955161 a last digit 5 still fits and 6 does not.
    if (v > (UINT64_MAX - d) / 10) return std::unexpected(std::string("value of ") + what + " version number exceeds u64::MAX");
    v = v * 10 + d;
  }
  return v;
}

// Splits at the dots. Leading zeros in a number are an error for pre-release parts alone: build
// metadata may hold 001.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view s,
                                                                       bool pre) {
  std::vector<std::string> out;
  if (s.empty()) return std::unexpected(pre ? "empty identifier segment in pre-release identifier"
                                            : "empty identifier segment in build metadata");
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty())
      return std::unexpected(pre ? "empty identifier segment in pre-release identifier"
                                 : "empty identifier segment in build metadata");
    for (unsigned char c : id)
      if (!std::isalnum(c) && c != '-')
        return std::unexpected(std::string("unexpected character '") + static_cast<char>(c) +
                               (pre ? "' in pre-release identifier" : "' in build metadata"));
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected("invalid leading zero in pre-release identifier");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected("empty string, expected a semver version");
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The plus is cut first because build metadata may contain hyphens: 1.0.0+a-b has no
  // pre-release. The first hyphen left then starts the pre-release, so 1.0.0-x-y has the single
  // identifier x-y.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  auto d1 = core.find('.');
  if (d1 == std::string_view::npos) return std::unexpected("unexpected end of input while parsing minor version number");
  auto d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::unexpected("unexpected end of input while parsing patch version number");
  auto ma = parse_number(core.substr(0, d1), "major");
  if (!ma) return std::unexpected(ma.error());
  auto mi = parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!mi) return std::unexpected(mi.error());
  auto pa = parse_number(core.substr(d2 + 1), "patch");
  if (!pa) return std::unexpected(pa.error());
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  // The flag decides, not the text: 1.0.0- has an empty pre-release and must fail, unlike 1.0.0.
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

std::strong_ordering SemVer::precedence(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  if (pre.empty() != o.pre.empty()) return pre.empty() ? std::strong_ordering::greater
                                                       : std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(pre.size(), o.pre.size()); ++i) {
    const auto& a = pre[i];
    const auto& b = o.pre[i];
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
      // Without leading zeros the longer number is the greater, and at equal length byte order is
      // numeric order: 9 is below 10 by length, with no conversion that could overflow.
      if (auto c = a.size() <=> b.size(); c != 0) return c;
      if (auto c = a <=> b; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // The shared identifiers are equal, so the longer list wins: alpha is below alpha.1. Two
  // versions without pre-release parts come out equal here.
  return pre.size() <=> o.pre.size();
}

std::strong_ordering SemVer::precedence_then_build(const SemVer& o) const {
  if (auto c = precedence(o); c != 0) return c;
  for (std::size_t i = 0; i < std::min(build.size(), o.build.size()); ++i) {
    std::string_view a = build[i];
    std::string_view b = o.build[i];
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
      // Build numbers may have leading zeros, so these go before the values are compared. 007 and
      // 7 both leave 7, and then the full length puts 007 higher. A number of zeros alone leaves
      // an empty text, the lowest value; the min turns npos into the size for that case.
      std::string_view va = a.substr(std::min(a.find_first_not_of('0'), a.size()));
      std::string_view vb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
      if (auto c = va.size() <=> vb.size(); c != 0) return c;
      if (auto c = va <=> vb; c != 0) return c;
      if (auto c = a.size() <=> b.size(); c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  return build.size() <=> o.build.size();
}

}  // namespace mivra::support
