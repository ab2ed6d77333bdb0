/*
 * Parses Maven coordinates of the form group:artifact:version[:classifier][@extension] and lays
 * them out as a repository path. parse_maven_coordinate splits and checks the text;
 * repository_parts turns a coordinate into path pieces, which maven_repository_url_path joins with
 * '/' and maven_repository_path wraps as a filesystem path.
 */
#include "kestrun/maven.hpp"

#include <vector>

namespace kestrun {

Result<MavenCoordinate> parse_maven_coordinate(std::string_view text) {
  auto invalid = [&] { return fail(KestrunError::InvalidMavenCoordinate{std::string(text)}); };
  std::string_view coords = text;
  std::string extension = "jar";
  // Only the first '@' splits: "a:b:1@zip" gives extension "zip", with no '@' the extension stays
  // "jar", and a trailing '@' with nothing after it is rejected.
  if (auto at = text.find('@'); at != std::string_view::npos) {
    coords = text.substr(0, at);
    extension = std::string(text.substr(at + 1));
    if (extension.empty()) return invalid();
  }
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Splits on every colon and keeps empty pieces, so "a::1" yields three pieces, one empty, which
  // the check below refuses.
  while (true) {
    auto colon = coords.find(':', start);
    pieces.push_back(coords.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() != 3 && pieces.size() != 4) return invalid();
  for (auto p : pieces) {
    if (p.empty()) return invalid();
  }
  MavenCoordinate c;
  c.group = std::string(pieces[0]);
  c.artifact = std::string(pieces[1]);
  c.version = std::string(pieces[2]);
  if (pieces.size() == 4) c.classifier = std::string(pieces[3]);
  c.extension = std::move(extension);
  return c;
}

namespace {
// For group "org.example", artifact "lib", version "1.0", classifier "natives" and extension
// "jar", the parts are org, example, lib, 1.0 and lib-1.0-natives.jar.
std::vector<std::string> repository_parts(const MavenCoordinate& c) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = c.group.find('.', start);
    parts.push_back(c.group.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  parts.push_back(c.artifact);
  parts.push_back(c.version);
  std::string file = c.artifact + "-" + c.version;
  if (c.classifier) file += "-" + *c.classifier;
  file += "." + c.extension;
  parts.push_back(std::move(file));
  return parts;
}
}  // namespace

// Built from text so that no part can turn the result into an absolute path.
std::filesystem::path maven_repository_path(const MavenCoordinate& coordinate) {
  return std::filesystem::path(maven_repository_url_path(coordinate));
}

std::string maven_repository_url_path(const MavenCoordinate& coordinate) {
  std::string out;
  for (const auto& part : repository_parts(coordinate)) {
    // '/' is used on every platform, so the same text serves URLs and file paths.
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace kestrun
