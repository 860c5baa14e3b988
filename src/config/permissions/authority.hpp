#pragma once
// Permission data: which page may call which command. Filled in by the permission layer.
namespace mivra::config {

struct PermissionAuthority {};

// Builds the manifests and grants. May throw ContextPanic on a constant that does not parse.
PermissionAuthority build_permission_authority();

}  // namespace mivra::config
