#pragma once
// Maven coordinates (group:artifact:version[:classifier][@extension]) and their place in a
// repository.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kestrun/errors.hpp"

namespace kestrun {

struct MavenCoordinate {
  std::string group;
  std::string artifact;
  std::string version;
  std::optional<std::string> classifier;
  std::string extension = "jar";
  bool operator==(const MavenCoordinate&) const = default;
};

// InvalidMavenCoordinate carrying the whole input on any fault.
Result<MavenCoordinate> parse_maven_coordinate(std::string_view text);

// group/as/dirs/artifact/version/artifact-version[-classifier].extension, relative.
std::filesystem::path maven_repository_path(const MavenCoordinate& coordinate);
// The same with "/" between the parts (the tail of a download address).
std::string maven_repository_url_path(const MavenCoordinate& coordinate);

}  // namespace kestrun
