#pragma once
// Answers a request for a path on the program's local origin from the asset table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset_table.hpp"

namespace mivra::host::assets {

struct LocalResponse {
  std::string key;                 // the table key that answered, e.g. "/index.html"
  std::vector<std::uint8_t> body;  // the file's decompressed bytes
  std::string_view mime_type;      // from the key's extension, e.g. "text/html"
};

// `path` is the request URL's path, still percent-encoded, without query or fragment
// ("/", "/index-local", "/icon.png"). One closing "/" is dropped, the rest is percent-decoded
// (bytes that are not UTF-8 become U+FFFD); an empty path means "index.html". The key is tried
// as it is, then with ".html", then with "/index.html", and last "/index.html" itself, so
// a path that names nothing gets the online start page. None only when the table cannot answer
// even that (a table without "/index.html", or broken data). No policy header is involved: the
// bytes are served as stored.
std::optional<LocalResponse> resolve_local_request(const AssetTable& table, std::string_view path);

}  // namespace mivra::host::assets
