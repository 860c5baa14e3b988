#pragma once
// The answer to a call that the permission check refuses. The page bridge module in each web
// process gives it too, for the pages that may make no call at all.
#include <string>
#include <string_view>

namespace mivra::host::acl {

inline std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace mivra::host::acl
