#pragma once
// The updater's HTTP GET over libcurl: certificate and host-name checks on, redirects followed,
// the body handed over chunk by chunk.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mivra::host::facilities::updater {

// The updater's own user agent: its name and version.
inline constexpr std::string_view kUserAgent = "mivra-updater/1.0.0";

struct HttpRequest {
  std::string url;
  std::string_view accept;
  // Schemes that the request and its redirects may use ("https" or "http,https").
  std::string_view protocols = "https";
};

struct HttpStatus {
  long code = 0;
  // The final response's Content-Length: "+" and digits, anything else counts as absent.
  std::optional<std::uint64_t> content_length;
  bool success() const { return code >= 200 && code <= 299; }
};

struct HttpHandlers {
  // Told the final status once its headers are in; returning false leaves the body unread.
  std::function<bool(const HttpStatus&)> on_status;
  std::function<void(std::span<const std::uint8_t>)> on_chunk;
};

// Sends the request. The error is the HTTP client's text for a request that got no answer or
// whose body could not be read.
std::expected<HttpStatus, std::string> http_get(const HttpRequest& request,
                                                const HttpHandlers& handlers);

// "404 Not Found"; "<unknown status code>" stands in for a code without a standard phrase.
std::string status_text(long code);

// The value of a Content-Length header, when it is an optional "+" followed by digits.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace mivra::host::facilities::updater
