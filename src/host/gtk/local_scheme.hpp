#pragma once
// The program's own pages served to the web views on a custom URI scheme.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "host/assets/asset_table.hpp"
#include "host/ipc.hpp"

namespace mivra::host::gtk {

// The scheme of the local origin. Its addresses contain neither the online service's domain
// nor "online", so the overlay start page picks the local development server.
inline constexpr const char* kLocalScheme = host::kLocalScheme.data();
inline constexpr std::string_view kLocalOrigin = "mivra://localhost";

// The address of an own page ("index.html" -> "mivra://localhost/index.html").
std::string local_page_url(std::string_view page_path);

// Whether the address shows one of the program's start pages, which offer their own retry when
// the navigation that they ask for fails.
bool is_start_page(const assets::AssetTable& table, std::string_view address);

// Serves every request on the local scheme of this context from the table (which must
// outlive the context).
void register_local_scheme(WebKitWebContext* context, const assets::AssetTable& table);

}  // namespace mivra::host::gtk
