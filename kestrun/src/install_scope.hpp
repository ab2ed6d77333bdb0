#pragma once
// What one install has already done, so that a loader install on top of a plain version
// neither checks a file twice nor lists a folder for stale temporaries more than once. Lives
// for one call of the install entry; every path inside it is a target of that install.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/files.hpp"
#include "kestrun/downloads.hpp"
#include "kestrun/platform.hpp"
#include "kestrun/version_json.hpp"

namespace kestrun::detail {

struct InstallScope {
  orvane::files::StaleTemps stale;
  // Targets whose content this install found equal to, or wrote and checked against, a SHA-1:
  // path -> that digest.
  std::unordered_map<std::string, std::string> verified;
  // Folders this install made, and the targets it wrote there without a digest: any other
  // target in such a folder is not there yet, so it is not looked for.
  std::unordered_set<std::string> made_folders;
  std::unordered_set<std::string> written_unchecked;

  bool surely_absent(const std::filesystem::path& target) const {
    return !made_folders.empty() && made_folders.contains(target.parent_path().native()) &&
           !written_unchecked.contains(target.native());
  }
  // Another program wrote into the tree: nothing known of it holds any more.
  void forget_checks() {
    verified.clear();
    made_folders.clear();
    written_unchecked.clear();
  }
  // The object tasks built from the asset index at `index_path` while it was verified against
  // `sha1`: a second pass over the same index in this install does not parse it again.
  struct AssetTasks {
    std::string index_path;
    std::string sha1;
    std::vector<DownloadTask> tasks;
  };
  std::optional<AssetTasks> assets;
};

Status run_download_tasks(std::span<const DownloadTask> tasks, ProgressCallback progress, InstallScope& scope);

Status install_version_files(const VersionJson& doc, const std::filesystem::path& root, ProgressCallback progress,
                             const Platform& platform, InstallScope& scope);

}  // namespace kestrun::detail
