/*
 * Turns the path of a page's request into a built-in file and its MIME type. The path is
 * percent-decoded, then repaired to valid UTF-8, then tried against the asset table under several
 * names, with the start page as the last resort.
 */
#include "host/assets/local_origin.hpp"

#include <array>
#include <utility>

namespace mivra::host::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" that is not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" passes with 2 < 3, while "%4" is copied
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the digits, so decoded output is never decoded again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Keeps valid UTF-8 and puts one U+FFFD in place of each maximal ill-formed part.
std::string replace_bad_utf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    // Continuation bytes needed after the lead, and the range allowed for the first of them
    // (which rules out overlong forms, surrogates and values past U+10FFFF).
    int needed = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t end = i + 1;
    int seen = 0;
    while (seen < needed && end < text.size()) {
      auto next = static_cast<unsigned char>(text[end]);
      if (next < low || next > high) break;
      // Only the first continuation byte has a narrowed range; later ones take any of 80 to BF.
      low = 0x80, high = 0xBF;
      ++seen, ++end;
    }
    if (needed > 0 && seen == needed) {
      out.append(text.substr(i, end - i));
    } else {
      out.append(kReplacement);
    }
    // Resumes at the byte that broke the sequence, so it is read afresh: E2 82 41 gives one
    // U+FFFD, then "A". A byte that cannot lead has needed = 0 and is replaced alone.
    i = end;
  }
  return out;
}

std::string_view mime_type_of(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kTypes{{
      {".html", "text/html"},
      {".png", "image/png"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (key.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace

std::optional<LocalResponse> resolve_local_request(const AssetTable& table, std::string_view path) {
  // Drops a single trailing slash, so "/" becomes empty and leads to the index page.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = replace_bad_utf8(percent_decode(path));
  std::string_view name = decoded;
  if (name.empty()) {
    name = "index.html";
  } else if (name.starts_with('/')) {
    name.remove_prefix(1);
  }
  std::string key = "/" + std::string(name);

  // The order decides which file wins: "/docs/" tries "/docs", "/docs.html", "/docs/index.html",
  // then "/index.html". An unknown path therefore gets the start page, and none is returned only
  // when that fails too.
  for (std::string candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto body = table.lookup(candidate)) {
      // The type follows the name that matched, so "/overlay" is served as text/html. It is taken
      // before candidate is moved from, and views a constant, so it outlives the string.
      std::string_view mime = mime_type_of(candidate);
      return LocalResponse{std::move(candidate), std::move(*body), mime};
    }
  }
  return std::nullopt;
}

}  // namespace mivra::host::assets
