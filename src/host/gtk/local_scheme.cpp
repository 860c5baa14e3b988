/*
 * Answers the web views' requests on the program's own scheme from the asset table.
 * register_local_scheme() gives WebKit the table's address, which comes back to serve() with each
 * request. serve() and is_start_page() resolve paths through the same function, so a start page is
 * recognised by the asset that would be served, not by how its address is spelled.
 */
#include "host/gtk/local_scheme.hpp"

#include <memory>
#include <vector>

#include "host/assets/local_origin.hpp"

namespace mivra::host::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const assets::AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::resolve_local_request(table, path ? path : "/");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::vector<std::uint8_t>(std::move(served->body));
  // The bytes borrow the vector's storage and delete it with their last reference. The stream
  // holds its own reference, so the unrefs below drop only this function's share.
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(served->mime_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string local_page_url(std::string_view page_path) {
  std::string url(kLocalOrigin);
  // "index.html" and "/index.html" give the same address.
  if (!page_path.starts_with('/')) url += '/';
  url += page_path;
  return url;
}

bool is_start_page(const assets::AssetTable& table, std::string_view address) {
  if (!address.starts_with(kLocalOrigin)) return false;
  std::string_view rest = address.substr(kLocalOrigin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
    return false;  // another host that begins alike
  // The query and fragment are cut off before the lookup: "/index.html?a=1#top" is looked up as
  // "/index.html".
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  auto served = assets::resolve_local_request(table, path.empty() ? "/" : path);
  if (!served) return false;
  return served->key == "/index.html" || served->key == "/index-online.html" ||
         served->key == "/index-local.html";
}

void register_local_scheme(WebKitWebContext* context, const assets::AssetTable& table) {
  table.setup();
  // The cast only fits the table into WebKit's untyped pointer; serve() reads it back as const.
  webkit_web_context_register_uri_scheme(context, kLocalScheme, serve,
                                         const_cast<assets::AssetTable*>(&table), nullptr);
}

}  // namespace mivra::host::gtk
