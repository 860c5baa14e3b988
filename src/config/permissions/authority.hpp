#pragma once
// The permission authority: the manifests and the resolved grants, kept whole for the run and
// read by the host's check of every page call under the authority's own lock.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "config/permissions/records.hpp"

namespace mivra::config {

class PermissionAuthority {
 public:
  PermissionAuthority() = default;
  PermissionAuthority(ManifestMap manifests, ResolvedGrants grants)
      : manifests_(std::move(manifests)), grants_(std::move(grants)) {}
  // The data moves or copies; each authority keeps a lock of its own.
  PermissionAuthority(const PermissionAuthority& other)
      : manifests_(other.manifests_), grants_(other.grants_) {}
  PermissionAuthority(PermissionAuthority&& other) noexcept
      : manifests_(std::move(other.manifests_)), grants_(std::move(other.grants_)) {}
  PermissionAuthority& operator=(PermissionAuthority other) noexcept {
    manifests_ = std::move(other.manifests_);
    grants_ = std::move(other.grants_);
    return *this;
  }

  const ManifestMap& manifests() const { return manifests_; }
  const ResolvedGrants& grants() const { return grants_; }
  // Held while a call is checked, so that checks on several threads see the same data.
  std::shared_lock<std::shared_mutex> read_lock() const { return std::shared_lock(lock_); }

 private:
  ManifestMap manifests_;
  ResolvedGrants grants_;
  mutable std::shared_mutex lock_;
};

// The constant texts that the grants compile; a test can hand in broken ones.
struct PermissionConstants {
  std::vector<std::string> remote_origins;  // empty: the program's four origins
  std::vector<std::string> window_labels = {"main", "overlay"};
};

// The program's four remote origins: both online origins, then the local development server
// by name and by loopback address.
std::vector<std::string> remote_origin_patterns();

// Builds the manifests, then the resolved grants, then the authority from both. Throws
// ContextPanic when a constant pattern does not compile.
PermissionAuthority build_permission_authority(const PermissionConstants& constants = {});

}  // namespace mivra::config
