/*
 * Treats a frame as local only when scheme, authority and host fit and the URL has no port or
 * credentials; otherwise it is remote.
 */
#include "host/ipc.hpp"

namespace mivra::host {

PageOrigin PageOrigin::of_frame(std::string_view frame_url) {
  auto url = support::parse_url(frame_url);
  if (!url) return remote({});  // no scheme: matches no remote pattern
  if (url->scheme == kLocalScheme && url->has_authority && url->host == kLocalHost && !url->port &&
      url->username.empty() && url->password.empty())
    return local();
  return remote(std::move(*url));
}

}  // namespace mivra::host
