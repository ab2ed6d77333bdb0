#pragma once
// Semantic versions (2.0.0): the running build's own version and the ones an update feed offers.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

// A semantic version (2.0.0): numbers, pre-release and build identifiers as written.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // after "-"
  std::vector<std::string> build;  // after "+"
  bool operator==(const SemVer&) const = default;
};

// The SemVer 2.0.0 grammar: no "v", no leading zeros, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);
std::string semver_text(const SemVer& v);
// Numbers, then pre-release precedence (a version without one ranks higher), then the build
// parts compared the same way (a version with one ranks higher): 0.1.7+1 > 0.1.7.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace orvane::app
