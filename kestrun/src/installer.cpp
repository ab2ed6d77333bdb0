/*
 * Fills a game install under a root folder. A version document becomes download tasks for the
 * client jar, libraries, asset index and asset objects, all run through detail::run_download_tasks
 * with one InstallScope. Native libraries are then unpacked into the version's natives folder.
 * Every target is built with join_inside below root, and a failed join ends the install with that
 * error. install_assets reads the index from disk, so the index task runs before it. Unpacking
 * opens each folder level by descriptor, refuses symbolic links, and commits each file through a
 * staged temporary.
 */
#include "kestrun/installer.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/files.hpp"
#include "core/zip.hpp"
#include "kestrun/endpoints.hpp"
#include "kestrun/manifest.hpp"
#include "kestrun/maven.hpp"
#include "kestrun/paths.hpp"
#include "kestrun/rules.hpp"
#include "install_scope.hpp"
#include "staged_file.hpp"

namespace kestrun {

namespace fs = std::filesystem;

namespace {

// Replaces every occurrence left to right, resuming after the inserted text so a replacement is
// never scanned again, e.g. ("natives-${arch}", "${arch}", "64") gives natives-64.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The classifier artifact of a library's native jar on this platform, if it lists one.
const LibraryArtifact* native_classifier_artifact(const Library& lib, const Platform& platform) {
  // Null when the library lists no natives, an empty natives map or no downloads section.
  if (!lib.natives || lib.natives->empty() || !lib.downloads) return nullptr;
  auto entry = lib.natives->find(platform.natives_key);
  if (entry == lib.natives->end()) return nullptr;
  // The natives entry is a pattern: ${arch} becomes the platform's arch_bits before the classifier
  // is looked up.
  std::string classifier = replace_all(entry->second, "${arch}", platform.arch_bits);
  auto artifact = lib.downloads->classifiers.find(classifier);
  return artifact == lib.downloads->classifiers.end() ? nullptr : &artifact->second;
}

const FeatureFlags kNoFeatures{};

Result<std::vector<DownloadTask>> library_tasks(const VersionJson& doc, const fs::path& root,
                                                const Platform& platform) {
  // Tasks come out in document order, and for each library the main artifact comes before its
  // native classifier.
  std::vector<DownloadTask> tasks;
  for (const Library& lib : doc.libraries) {
    // Rules are judged with no features set, so a rule that depends on a feature decides as if
    // that feature were off.
    if (!rules_allow(lib.rules, kNoFeatures, platform)) continue;
    if (!lib.downloads) {
      // A library with natives but no downloads section yields no task at all.
      if (lib.natives) continue;
      auto coordinate = parse_maven_coordinate(lib.name);
      if (!coordinate) return fail(std::move(coordinate.error()));
      // The repository path serves as both URL suffix and file path, so backslashes become slashes
      // first.
      std::string relative = replace_all(maven_repository_url_path(*coordinate), "\\", "/");
      auto target = join_inside(root / "libraries", relative);
      if (!target) return fail(std::move(target.error()));
      // Trailing slashes are stripped so exactly one slash joins base and path; without a url
      // field the library comes from the Fabric maven.
      std::string base(lib.url ? std::string_view(*lib.url) : endpoints::kFabricMaven);
      while (!base.empty() && base.back() == '/') base.pop_back();
      // No digest is known for these, so IfMissing only downloads when no file is present; the
      // download itself then checks it is a ZIP archive.
      tasks.push_back(DownloadTask{
          .check = {DownloadCheck::IfMissing{}},
          .url = base + "/" + relative,
          .path = std::move(*target),
          .label = "library " + lib.name,
      });
      continue;
    }
    if (lib.downloads->artifact) {
      auto task = artifact_task(lib.name, *lib.downloads->artifact, root);
      if (!task) return fail(std::move(task.error()));
      tasks.push_back(std::move(*task));
    }
    if (const LibraryArtifact* native = native_classifier_artifact(lib, platform)) {
      auto task = artifact_task(lib.name, *native, root);
      if (!task) return fail(std::move(task.error()));
      tasks.push_back(std::move(*task));
    }
  }
  return tasks;
}

Result<std::vector<DownloadTask>> asset_object_tasks(const AssetIndexJson& index, const fs::path& root) {
  std::vector<DownloadTask> tasks;
  // One task per object, so reserving the full count avoids regrowth.
  tasks.reserve(index.objects.size());
  const fs::path objects = root / "assets" / "objects";
  // std::map keeps names in ascending byte order.
  for (const auto& [name, object] : index.objects) {
    const std::string& hash = object.hash;
    // The folder is the first two characters of the hash, or the whole hash when it is shorter.
    // E.g. hash ab12… goes to objects/ab/ab12… and is fetched from resources/ab/ab12….
    std::string prefix = hash.substr(0, std::min<std::size_t>(2, hash.size()));
    auto dir = join_inside(objects, prefix);
    if (!dir) return fail(std::move(dir.error()));
    auto target = join_inside(*dir, hash);
    if (!target) return fail(std::move(target.error()));
    tasks.push_back(DownloadTask{
        .check = {DownloadCheck::Sha1{hash}},
        .url = std::string(endpoints::kResources) + "/" + prefix + "/" + hash,
        .path = std::move(*target),
        .label = "asset " + name,
    });
  }
  return tasks;
}

Result<std::string> read_whole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(detail::last_os_error());
  // Reads block by block into one string, for files small enough to hold whole.
  std::string out;
  int err = orvane::files::read_blocks(fd, [&](std::string_view block) {
    out.append(block);
    return true;
  });
  ::close(fd);
  if (err != 0) return fail(detail::os_error(err));
  return out;
}

Status install_assets(const VersionJson& doc, const fs::path& root, ProgressCallback progress,
                      detail::InstallScope& scope) {
  // A version with no asset index has nothing to do.
  if (!doc.asset_index) return {};
  auto index_path = asset_index_path(root, doc.asset_index->id);
  if (!index_path) return fail(std::move(index_path.error()));
  // The index as this install checked it: its content is the one with that digest.
  const std::string& sha1 = doc.asset_index->sha1;
  auto known = scope.verified.find(index_path->native());
  // True only when this install verified the index file against the same digest the document now
  // names.
  const bool checked = known != scope.verified.end() && known->second == sha1;
  // Cached tasks are reused only if they were built from this very index path and digest, so a
  // second version sharing the index skips parsing it.
  if (checked && scope.assets && scope.assets->index_path == index_path->native() && scope.assets->sha1 == sha1) {
    return detail::run_download_tasks(scope.assets->tasks, progress, scope);
  }
  auto bytes = read_whole(*index_path);
  if (!bytes) return fail(std::move(bytes.error()));
  auto index = parse_asset_index_json(*bytes);
  if (!index) return fail(KestrunError::Json{std::move(index.error())});
  auto tasks = asset_object_tasks(*index, root);
  if (!tasks) return fail(std::move(tasks.error()));
  // An index this install did not verify may differ from the digest, so its tasks are run but not
  // cached.
  if (!checked) return detail::run_download_tasks(*tasks, progress, scope);
  scope.assets = detail::InstallScope::AssetTasks{index_path->native(), sha1, std::move(*tasks)};
  return detail::run_download_tasks(scope.assets->tasks, progress, scope);
}

Status unpack_one_jar(const fs::path& jar, const fs::path& natives_dir, std::span<const std::string> exclude,
                      orvane::files::StaleTemps& stale);

Status unpack_natives(const VersionJson& doc, const fs::path& root, const fs::path& natives_dir,
                      const Platform& platform, orvane::files::StaleTemps& stale) {
  // Keyed by the jar's relative path, so a jar reached twice, as classifier and as main artifact
  // or through two libraries, is unpacked once.
  std::set<std::string> unpacked;
  static const std::vector<std::string> kNoExclusions;
  for (const Library& lib : doc.libraries) {
    if (!rules_allow(lib.rules, kNoFeatures, platform) || !lib.downloads) continue;
    std::vector<const LibraryArtifact*> jars;
    if (const LibraryArtifact* native = native_classifier_artifact(lib, platform)) jars.push_back(native);
    auto coordinate = parse_maven_coordinate(lib.name);
    if (!coordinate) return fail(std::move(coordinate.error()));
    const auto& classifiers = platform.native_classifiers;
    // A main artifact whose coordinate classifier is one of the platform's native classifiers is
    // also unpacked.
    if (coordinate->classifier && lib.downloads->artifact &&
        std::find(classifiers.begin(), classifiers.end(), *coordinate->classifier) != classifiers.end()) {
      jars.push_back(&*lib.downloads->artifact);
    }
    // extract.exclude holds entry-name prefixes to skip; without it nothing is excluded.
    const std::vector<std::string>* exclude = &kNoExclusions;
    if (lib.extract) {
      if (auto it = lib.extract->find("exclude"); it != lib.extract->end()) exclude = &it->second;
    }
    for (const LibraryArtifact* jar : jars) {
      if (!unpacked.insert(jar->path).second) continue;
      auto jar_path = join_inside(root / "libraries", jar->path);
      if (!jar_path) return fail(std::move(jar_path.error()));
      if (auto done = unpack_one_jar(*jar_path, natives_dir, *exclude, stale); !done) return done;
    }
  }
  return {};
}


using orvane::files::Fd;

// One folder entry of `dir_fd`, never followed when it is a symbolic link and never left
// through ".." or an absolute link: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or
// openat with O_NOFOLLOW on kernels without it.
int open_folder_entry(int dir_fd, const std::string& name) {
  // Shared by all threads: once the kernel reports ENOSYS, later calls go straight to openat.
  static std::atomic<bool> no_openat2{false};
  if (!no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, dir_fd, name.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    // Any result other than ENOSYS is final, including -1 with errno set for the caller.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    no_openat2.store(true, std::memory_order_relaxed);
  }
  // O_NOFOLLOW refuses only a link in the last component; a name here is a single component.
  return ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder `parts` below `base_fd`, created where missing, as a new descriptor. A symbolic
// link on the way is refused as UnsafePath (`entry` below `shown_base`).
Result<int> open_folder_beneath(int base_fd, std::span<const std::string_view> parts, const fs::path& shown_base,
                                std::string_view entry) {
  // Works on a duplicate, so the caller's base descriptor stays open and untouched.
  Fd current(::fcntl(base_fd, F_DUPFD_CLOEXEC, 0));
  if (current.fd < 0) return fail(detail::last_os_error());
  for (std::string_view part : parts) {
    const std::string name(part);
    int next = open_folder_entry(current.fd, name);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is accepted because another creator may make the folder between the failed open and
      // mkdirat; the entry is then opened again.
      if (::mkdirat(current.fd, name.c_str(), 0755) != 0 && errno != EEXIST) return fail(detail::last_os_error());
      next = open_folder_entry(current.fd, name);
    }
    if (next < 0) {
      int err = errno;
      struct stat st {};
      // A link, ELOOP (link refused) or EXDEV (lookup leaving the base) becomes UnsafePath, while
      // any other error stays an OS error.
      bool link = ::fstatat(current.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      if (link || err == ELOOP || err == EXDEV) {
        return fail(KestrunError::UnsafePath{shown_base, fs::path(std::string(entry))});
      }
      return fail(detail::os_error(err));
    }
    ::close(current.fd);
    current.fd = next;
  }
  // With no parts this is the duplicate of base. Ownership passes to the caller.
  return current.release();
}

}  // namespace

// Example: id 1.20 maps to root/assets/indexes/1.20.json, checked by join_inside.
Result<fs::path> asset_index_path(const fs::path& root, std::string_view id) {
  return join_inside(root / "assets" / "indexes", std::string(id) + ".json");
}

Result<DownloadTask> artifact_task(std::string label, const LibraryArtifact& artifact, const fs::path& root) {
  auto target = join_inside(root / "libraries", artifact.path);
  if (!target) return fail(std::move(target.error()));
  return DownloadTask{
      .check = {DownloadCheck::Sha1{artifact.sha1}},
      .url = artifact.url,
      .path = std::move(*target),
      .label = std::move(label),
  };
}

Result<std::vector<DownloadTask>> asset_index_tasks(const VersionJson& doc, const fs::path& root) {
  std::vector<DownloadTask> tasks;
  // No asset index gives an empty list, not an error.
  if (!doc.asset_index) return tasks;
  const AssetIndex& index = *doc.asset_index;
  auto target = asset_index_path(root, index.id);
  if (!target) return fail(std::move(target.error()));
  tasks.push_back(DownloadTask{
      .check = {DownloadCheck::Sha1{index.sha1}},
      .url = index.url,
      .path = std::move(*target),
      .label = "assets index " + index.id,
  });
  return tasks;
}

Status install_version_files(const VersionJson& doc, const fs::path& root, ProgressCallback progress,
                             const Platform& platform) {
  // A fresh scope, so nothing is known from earlier calls.
  detail::InstallScope scope;
  return detail::install_version_files(doc, root, progress, platform, scope);
}

Status detail::install_version_files(const VersionJson& doc, const fs::path& root, ProgressCallback progress,
                                     const Platform& platform, InstallScope& scope) {
  // The id names the version folder, so a document without it is refused before any download.
  if (!doc.id) return fail(KestrunError::MissingField{"version json", "id"});
  const std::string& id = *doc.id;
  // The client jar may be named apart from the version; otherwise it shares the id.
  const std::string& jar = doc.jar ? *doc.jar : id;
  auto version_dir = join_inside(root / "versions", id);
  if (!version_dir) return fail(std::move(version_dir.error()));

  std::vector<DownloadTask> tasks;
  if (auto client = doc.downloads.find("client"); client != doc.downloads.end()) {
    auto target = version_file_path(root, jar, ".jar");
    if (!target) return fail(std::move(target.error()));
    tasks.push_back(DownloadTask{
        .check = {DownloadCheck::Sha1{client->second.sha1}},
        .url = client->second.url,
        .path = std::move(*target),
        .label = "client " + jar,
    });
  }
  auto libraries = library_tasks(doc, root, platform);
  if (!libraries) return fail(std::move(libraries.error()));
  std::move(libraries->begin(), libraries->end(), std::back_inserter(tasks));
  auto index_tasks = asset_index_tasks(doc, root);
  if (!index_tasks) return fail(std::move(index_tasks.error()));
  tasks.insert(tasks.end(), index_tasks->begin(), index_tasks->end());

  // Client, libraries and index are all on disk before the asset objects are built from the index
  // file.
  if (auto done = detail::run_download_tasks(tasks, progress, scope); !done) return done;
  if (auto done = detail::run_download_tasks(*index_tasks, progress, scope); !done) return done;
  if (auto done = install_assets(doc, root, progress, scope); !done) return done;

  const fs::path natives_dir = *version_dir / "natives";
  std::error_code ec;
  // unpack_one_jar opens this folder but does not create it, so it is made here.
  fs::create_directories(natives_dir, ec);
  if (ec) return fail(io_error(ec));
  return unpack_natives(doc, root, natives_dir, platform, scope.stale);
}

Status unpack_native_jar(const fs::path& jar, const fs::path& natives_dir, std::span<const std::string> exclude) {
  // A single jar gets its own stale-temporary record instead of an install's.
  orvane::files::StaleTemps stale;
  return unpack_one_jar(jar, natives_dir, exclude, stale);
}

namespace {

Status unpack_one_jar(const fs::path& jar, const fs::path& natives_dir, std::span<const std::string> exclude,
                      orvane::files::StaleTemps& stale) {
  // The jar must be readable before it is judged as an archive.
  if (int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    return fail(detail::last_os_error());
  } else {
    ::close(fd);
  }
  auto archive = orvane::zip::open(jar);
  if (!archive) return fail(KestrunError::Zip{std::move(archive.error())});
  Fd natives(::open(natives_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (natives.fd < 0) return fail(detail::last_os_error());

  const std::size_t n = orvane::zip::count(*archive);
  for (std::size_t i = 0; i < n; ++i) {
    auto name = orvane::zip::name(*archive, i);
    if (!name) return fail(KestrunError::Zip{std::move(name.error())});
    const std::string& entry = *name;
    // Signature and manifest files are never unpacked.
    if (entry.starts_with("META-INF/")) continue;
    if (std::any_of(exclude.begin(), exclude.end(),
                    [&](const std::string& prefix) { return entry.starts_with(prefix); })) {
      continue;
    }
    // Checked after exclusions, so an excluded entry is skipped even when it would leave the
    // folder; any other escaping entry fails the whole unpack.
    if (!stays_inside(entry)) return fail(KestrunError::UnsafePath{natives_dir, fs::path(entry)});
    // A name with an embedded NUL cannot be passed to a path call, so it is skipped.
    if (entry.find('\0') != std::string::npos) continue;
    std::vector<std::string_view> parts = path_parts(entry);
    const bool is_folder = entry.ends_with('/') || entry.ends_with('\\');
    if (parts.empty()) continue;  // the natives folder itself
    // Folder entries create all their parts, files all but the last. E.g. linux/x64/libfoo.so
    // opens linux/x64 and writes libfoo.so; lib/ only ensures lib exists.
    std::span<const std::string_view> folders(parts.data(), is_folder ? parts.size() : parts.size() - 1);
    auto folder = open_folder_beneath(natives.fd, folders, natives_dir, entry);
    if (!folder) return fail(std::move(folder.error()));
    Fd dir(*folder);
    if (is_folder) continue;

    // The folder descriptor is handed to the staged file, which writes a temporary beside the
    // final name.
    auto file = detail::StagedFile::create_in(dir.release(), std::string(parts.back()), &stale);
    if (!file) return fail(std::move(file.error()));
    // Unpacked in pieces: a large library never sits in memory whole.
    std::optional<KestrunError> write_failure;
    auto read = orvane::zip::read_to(*archive, i, [&](std::string_view piece) {
      if (auto written = file->write(piece); !written) {
        write_failure = std::move(written.error());
        return false;
      }
      return true;
    });
    // Checked before read_to's result, so a write error is reported as the cause when the callback
    // stopped the read.
    if (write_failure) return fail(std::move(*write_failure));
    // Content that fails the archive's checks is a failed read.
    if (!read) return fail(KestrunError::Io{std::move(read.error())});
    // Not durable: unpacked natives can be unpacked again from their jar.
    if (auto committed = file->commit(/*durable=*/false); !committed) return committed;
  }
  return {};
}

}  // namespace

Result<fs::path> write_version_json(const fs::path& root, const VersionJson& doc) {
  // The id names the file, so a profile without one is refused.
  if (!doc.id) return fail(KestrunError::MissingField{"loader profile", "id"});
  auto target = version_file_path(root, *doc.id, ".json");
  if (!target) return fail(std::move(target.error()));
  std::error_code ec;
  // The versions/<id> folder may not exist yet for a new loader profile.
  fs::create_directories(target->parent_path(), ec);
  if (ec) return fail(io_error(ec));
  auto text = serialize_version_json(doc);
  if (!text) return fail(KestrunError::Json{std::move(text.error())});
  // Written atomically, so a reader sees either the old document or the whole new one.
  if (auto written = orvane::files::write_file_atomic(*target, *text); !written) {
    return fail(KestrunError::Io{std::move(written.error())});
  }
  return *target;
}

}  // namespace kestrun
