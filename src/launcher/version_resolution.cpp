/*
 * Finds the version document used for the Java choice. resolve_version_json first looks for
 * versions/<id>/<id>.json under the root and falls back to the remote version manifest when that
 * path cannot be stat'ed. A stored document that names an inheritsFrom parent gets a missing
 * javaVersion filled from the parent's stored document. Every failure becomes a ResolveError whose
 * kind says whether the file, the network, the JSON or the lookup failed.
 */
#include "launcher/version_resolution.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "kestrun/downloads.hpp"
#include "kestrun/endpoints.hpp"
#include "kestrun/manifest.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;
using kestrun::ClientJson;

namespace {

std::unexpected<ResolveError> failed(ResolveErrorKind kind, Error error) {
  return std::unexpected(ResolveError{kind, std::move(error)});
}

Error os_error(const fs::path& path, int err) { return Error(fmt::format("{}: {}", path.string(), std::strerror(err))); }

fs::path stored_document(const fs::path& root, const std::string& id) { return root / "versions" / id / (id + ".json"); }

std::expected<ClientJson, ResolveError> read_stored(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(ResolveErrorKind::file, os_error(path, errno));
  struct stat st{};
  // A folder opens for reading here; it is no document.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return failed(ResolveErrorKind::file, os_error(path, err));
  }
  // The descriptor is closed right after parsing, whatever the outcome.
  auto doc = kestrun::read_client_json(fd);
  ::close(fd);
  if (!doc) return failed(ResolveErrorKind::json, doc.error());
  return std::move(*doc);
}

std::expected<ClientJson, ResolveError> from_manifest(const std::string& id) {
  const std::string manifest_url = std::string(kestrun::endpoints::kLauncherMeta) + std::string(kestrun::endpoints::kManifestPath);
  auto manifest_text = kestrun::fetch_text_cached(manifest_url);
  if (!manifest_text) return failed(ResolveErrorKind::network, manifest_text.error());
  auto manifest = kestrun::parse_version_list_manifest(*manifest_text);
  if (!manifest) return failed(ResolveErrorKind::json, manifest.error());
  // A linear scan where the first entry with an exactly equal id wins; its document is fetched
  // through the same cache as the manifest.
  for (const auto& entry : manifest->versions) {
    if (entry.id != id) continue;
    auto text = kestrun::fetch_text_cached(entry.url);
    if (!text) return failed(ResolveErrorKind::network, text.error());
    auto doc = kestrun::parse_client_json(*text);
    if (!doc) return failed(ResolveErrorKind::json, doc.error());
    return std::move(*doc);
  }
  return failed(ResolveErrorKind::not_found, Error(fmt::format("version is not found: {}", id)));
}

}  // namespace

std::expected<ClientJson, ResolveError> resolve_version_json(const fs::path& root, const std::string& id) {
  const fs::path path = stored_document(root, id);
  struct stat st{};
  // Any stat failure, not only a missing file, sends the lookup to the network.
  if (::stat(path.c_str(), &st) != 0) return from_manifest(id);

  auto child = read_stored(path);
  if (!child) return child;
  if (!child->inherits_from) return child;

  const std::string parent_id = *child->inherits_from;
  const fs::path parent_path = stored_document(root, parent_id);
  // The parent is read whole and checked for UTF-8 before parsing. Its own inheritsFrom is never
  // followed, so only one level is merged.
  auto parent_text = files::read_file(parent_path);
  if (!parent_text) return failed(ResolveErrorKind::file, parent_text.error());
  if (!text::is_valid_utf8(*parent_text))
    return failed(ResolveErrorKind::file, Error(fmt::format("{}: stream did not contain valid UTF-8", parent_path.string())));
  auto parent = kestrun::parse_client_json(*parent_text);
  if (!parent) return failed(ResolveErrorKind::json, parent.error());
  // Only the Java choice reads a merged record: the child's document with the first
  // "javaVersion" found walking up one level.
  ClientJson merged = std::move(*child);
  // The child's javaVersion wins; when both lack one, the merged record has none.
  if (!merged.java_version) merged.java_version = std::move(parent->java_version);
  return merged;
}

}  // namespace orvane::launcher
