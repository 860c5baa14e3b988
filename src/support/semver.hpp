#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) with SemVer 2.0.0 precedence.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::support {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  std::string to_string() const;
  // Precedence: build metadata is ignored; a version with pre-release parts is lower.
  std::strong_ordering precedence(const SemVer& other) const;
  // Precedence, then build metadata as the last tie-break: none ranks lowest; identifiers in
  // turn, numeric ones by value (the longer text higher at equal value) and below
  // alphanumeric ones, alphanumeric ones byte by byte, a shorter list lower.
  std::strong_ordering precedence_then_build(const SemVer& other) const;
  bool operator==(const SemVer&) const = default;
};

std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace mivra::support
