#include "config/permissions/authority.hpp"

namespace mivra::config {

PermissionAuthority build_permission_authority() { return {}; }

}  // namespace mivra::config
