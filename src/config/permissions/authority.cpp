/*
 * Builds the manifests and the resolved grants separately, then moves both into one authority;
 * only the grants depend on the constants passed in.
 */
#include "config/permissions/authority.hpp"

#include "config/permissions/catalogue.hpp"
#include "config/permissions/grants.hpp"

namespace mivra::config {

PermissionAuthority build_permission_authority(const PermissionConstants& constants) {
  ManifestMap manifests = build_manifests();
  ResolvedGrants grants = build_resolved_grants(constants);
  return PermissionAuthority(std::move(manifests), std::move(grants));
}

}  // namespace mivra::config
