#pragma once
// Making one Minecraft version's files present and valid in the shared game tree: client
// jar, libraries, native libraries (unpacked into the version's natives folder), asset index
// and asset objects; and storing a version document so that it can be loaded by id.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrun/downloads.hpp"
#include "kestrun/errors.hpp"
#include "kestrun/platform.hpp"
#include "kestrun/version_json.hpp"

namespace kestrun {

// Installs what `doc` names under `root`, every file through run_download_tasks with
// `progress`, then unpacks the native jars that apply on `platform` into
// <root>/versions/<id>/natives. A text of the document that would leave the folder it is
// joined to fails with UnsafePath before anything is written for it.
Status install_version_files(const VersionJson& doc, const std::filesystem::path& root, ProgressCallback progress,
                             const Platform& platform = host_platform());

// Writes <root>/versions/<id>/<id>.json (pretty, replaced atomically); answers its path.
Result<std::filesystem::path> write_version_json(const std::filesystem::path& root, const VersionJson& doc);

// One Sha1 task for the document's asset index, or none without an `assetIndex`.
Result<std::vector<DownloadTask>> asset_index_tasks(const VersionJson& doc, const std::filesystem::path& root);

// <root>/assets/indexes/<id>.json
Result<std::filesystem::path> asset_index_path(const std::filesystem::path& root, std::string_view id);

// The Sha1 task of a library artifact: <root>/libraries/<path> from its url.
Result<DownloadTask> artifact_task(std::string label, const LibraryArtifact& artifact,
                                   const std::filesystem::path& root);

// Unpacks one native jar into `natives_dir`: entries under META-INF/ and under an `exclude`
// prefix are left out; an entry name with a drive, root or ".." part fails with UnsafePath
// before anything of it is written, and so does one whose folders meet a symbolic link below
// `natives_dir` (nothing is written through a link). Each file is unpacked in pieces and
// replaced through a temporary sibling.
Status unpack_native_jar(const std::filesystem::path& jar, const std::filesystem::path& natives_dir,
                         std::span<const std::string> exclude);

}  // namespace kestrun
