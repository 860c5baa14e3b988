/*
 * Runs one blocking GET through libcurl and turns its callbacks into the caller's two handlers.
 * While the transfer runs, on_header picks out the body length, and on_body has the status
 * reported before it hands on the first chunk; both work on the one Transfer that http_get keeps
 * on its stack. When no body arrives, http_get reports the status itself after the transfer. A
 * caller that refuses the body stops the transfer early, and that still counts as an answer, not
 * as an error.
 */
#include "host/facilities/updater/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace mivra::host::facilities::updater {
namespace {

// State of one request, shared by http_get and the callbacks. libcurl holds its bare address, so
// it must stay in place until curl_easy_perform returns.
struct Transfer {
  const HttpHandlers* handlers = nullptr;
  CURL* curl = nullptr;
  HttpStatus status;
  bool status_told = false;
  bool read_body = true;
};

// Asks on_status at most once and repeats the remembered answer afterwards; without that handler
// the body is read. The code is fetched this late because libcurl does not pass on the body of a
// redirect it follows, so by the first chunk, or the end, the code is the final response's.
bool tell_status(Transfer& t) {
  if (!t.status_told) {
    t.status_told = true;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status.code);
    t.read_body = !t.handlers->on_status || t.handlers->on_status(t.status);
  }
  return t.read_body;
}

// libcurl calls this with one whole header line at a time, not null-terminated, hence the view
// with an explicit length. Returning any other count than the one received would abort the
// transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* raw) {
  auto& t = *static_cast<Transfer*>(raw);
  std::string_view line(data, size * count);
  // Each response of a redirect chain starts over; only the last one counts.
  if (line.starts_with("HTTP/")) t.status.content_length.reset();
  // Kept in lower case, since only the line's side is lowered in the comparison below.
  constexpr std::string_view name = "content-length:";
  // A line no longer than the name has no value, and the test keeps line[i] in range.
  if (line.size() > name.size()) {
    bool match = true;
    for (std::size_t i = 0; i < name.size() && match; ++i)
      match = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
    if (match) {
      // "Content-Length: 1234\r\n" leaves " 1234\r\n" here and "1234" after both loops. The line
      // end has to go, because parse_content_length rejects anything but digits after the sign.
      std::string_view value = line.substr(name.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
      t.status.content_length = parse_content_length(value);
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* raw) {
  auto& t = *static_cast<Transfer*>(raw);
  // This makes curl_easy_perform return CURLE_WRITE_ERROR, which http_get tells apart from a real
  // failure by read_body being false.
  if (!tell_status(t)) return CURL_WRITEFUNC_ERROR;
  if (t.handlers->on_chunk)
    t.handlers->on_chunk({reinterpret_cast<const std::uint8_t*>(data), size * count});
  return size * count;
}

// call_once makes threads that send their first requests together wait until the one
// initialization is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that n never wraps. With n at 1844674407370955161 a next digit
    // 5 gives exactly UINT64_MAX and passes, while for 6 the bound drops to 1844674407370955160
    // and the value counts as absent.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::expected<HttpStatus, std::string> http_get(const HttpRequest& request,
                                                const HttpHandlers& handlers) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("failed to create the HTTP client");
  // libcurl keeps the pointer to this list without copying it, so the list has to last until the
  // transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, ("Accept: " + std::string(request.accept)).c_str()),
      curl_slist_free_all);
  Transfer t{&handlers, curl.get(), {}, false, true};
  // Starts out empty, so that an empty text after the transfer means libcurl wrote no details.
  char error[CURL_ERROR_SIZE] = {};
  // libcurl wants null-terminated texts, which a string_view does not promise; hence the copies.
  const std::string user_agent(kUserAgent);
  const std::string protocols(request.protocols);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols.c_str());
  // Set apart from the first request's schemes, so that with "https" a redirect to plain http
  // fails.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // An eleventh redirect ends the request with an error.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl pins its own bundle path; the trust store that the TLS library is pointed at
  // through its usual variable should count as it does for every other TLS client.
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  // Keeps libcurl from using signals for its timeouts, which matters when requests run on several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode done = curl_easy_perform(c);
  // Must come before the general error check: the refused body is the caller's own choice, and the
  // status is already known.
  if (done == CURLE_WRITE_ERROR && t.status_told && !t.read_body) return t.status;
  if (done != CURLE_OK) {
    std::string text = error[0] ? error : curl_easy_strerror(done);
    return std::unexpected("error sending request for url (" + request.url + "): " + text);
  }
  // Reports the status of an answer without a body, such as a 204, for which on_body never ran.
  // The result is ignored because nothing is left to read; after a body this call does nothing.
  tell_status(t);
  return t.status;
}

std::string status_text(long code) {
  struct Phrase {
    long code;
    const char* text;
  };
  static constexpr Phrase phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A code outside the table keeps its number: 299 gives "299 <unknown status code>".
  for (const auto& p : phrases)
    if (p.code == code) return std::to_string(code) + " " + p.text;
  return std::to_string(code) + " <unknown status code>";
}

}  // namespace mivra::host::facilities::updater
