#include "host/gtk/local_scheme.hpp"

#include <brotli/decode.h>

#include <array>
#include <optional>
#include <vector>

namespace mivra::host::gtk {
namespace {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> chunk{};
  std::size_t in_left = stored.size();
  const std::uint8_t* in = stored.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t out_left = chunk.size();
    std::uint8_t* next = chunk.data();
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    out.insert(out.end(), chunk.data(), next);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> lookup(const assets::AssetTable& table,
                                                std::string_view key) {
  for (const auto& entry : table.entries)
    if (entry.key == key) return decompress(entry.bytes);
  return std::nullopt;
}

struct Served {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

// The file for a request path: the key itself, then with ".html", then as a folder's index,
// then the start page.
std::optional<Served> resolve(const assets::AssetTable& table, std::string_view path) {
  std::string key(path);
  if (key.size() > 1 && key.ends_with('/')) key.pop_back();
  if (key.empty() || key == "/") key = "/index.html";
  if (!key.starts_with('/')) key.insert(key.begin(), '/');
  for (std::string candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")})
    if (auto bytes = lookup(table, candidate)) return Served{candidate, std::move(*bytes)};
  return std::nullopt;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const assets::AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = resolve(table, path ? path : "/");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(mime_type_for(served->key)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

std::string local_page_url(std::string_view page_path) {
  std::string url(kLocalOrigin);
  if (!page_path.starts_with('/')) url += '/';
  url += page_path;
  return url;
}

bool is_local_url(std::string_view url) {
  std::string prefix = std::string(kLocalScheme) + ":";
  return url.starts_with(prefix);
}

std::string_view mime_type_for(std::string_view path) {
  struct Kind {
    std::string_view suffix, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& kind : kinds)
    if (path.ends_with(kind.suffix)) return kind.mime;
  return "application/octet-stream";
}

void register_local_scheme(WebKitWebContext* context, const assets::AssetTable& table) {
  webkit_web_context_register_uri_scheme(context, kLocalScheme, serve,
                                         const_cast<assets::AssetTable*>(&table), nullptr);
}

}  // namespace mivra::host::gtk
