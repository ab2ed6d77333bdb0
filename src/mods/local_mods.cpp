/*
 * Lists a profile's jars from game/mods (enabled) and game/mods-disabled, plus an imported
 * OptiFine entry, as LocalModEntry rows with compatibility and a reason. Each jar's reading is
 * cached per folder and name and reused while device, inode, size and modification time match. The
 * managed-mods manifest, matched by lowered file name, supplies names, versions and the required
 * flag. Enabled entries sharing a mod id are all marked incompatible, and the list is sorted
 * required-first, then by lowered name.
 */
#include "mods/local_mods.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.hpp"
#include "mods/optifine_import.hpp"
#include "lib/config_store.hpp"
#include "lib/profile_paths.hpp"
#include "mods/fabric_mod.hpp"
#include "mods/managed_record.hpp"
#include "mods/verified_download.hpp"
#include "mods/version_range.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

namespace {

bool has_jar_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // dot > 0 rejects a bare ".jar"; the extension ignores ASCII case, so "A.JAR" counts.
  return dot != std::string_view::npos && dot > 0 && text::ascii_lower(name.substr(dot + 1)) == "jar";
}

std::string stem(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.jar" gives "a.b", and ".jar" stays ".jar".
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// What identifies one version of a file without reading it.
struct JarIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  // Nanoseconds, so a rewrite within the same second and with the same size still shows as
  // changed.
  std::int64_t mtime_ns = 0;

  bool operator==(const JarIdentity&) const = default;
};

JarIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// What reading one jar's fabric.mod.json gave.
struct JarReading {
  JarIdentity identity;
  // Shared, so that the cache and each scan hold the same reading, failures included.
  std::shared_ptr<const Result<FabricModInfo>> info;
};

// Readings per folder, per file name; a folder's map is replaced by each scan of it, so files
// that went away are forgotten.
class JarCache {
 public:
  std::shared_ptr<const Result<FabricModInfo>> find(const std::string& dir, const std::string& name,
                                                    const JarIdentity& id) {
    std::lock_guard lock(mu_);
    auto d = folders_.find(dir);
    if (d == folders_.end()) return nullptr;
    auto f = d->second.find(name);
    // The same name with a different identity is a miss, so the caller reads the file again.
    return f != d->second.end() && f->second.identity == id ? f->second.info : nullptr;
  }
  void replace_folder(const std::string& dir, std::unordered_map<std::string, JarReading> readings) {
    std::lock_guard lock(mu_);
    // An empty map drops the folder's entry, so missing or empty folders leave nothing behind.
    if (readings.empty()) folders_.erase(dir);
    else folders_[dir] = std::move(readings);
  }
  void put(const std::string& dir, const std::string& name, JarReading reading) {
    std::lock_guard lock(mu_);
    folders_[dir][name] = std::move(reading);
  }
  // After a rename the reading moves with the file; a rename within one file system keeps device,
  // inode, size and time, so the next lookup can match without a read.
  void move(const fs::path& from, const fs::path& to) {
    std::lock_guard lock(mu_);
    auto d = folders_.find(from.parent_path().native());
    if (d == folders_.end()) return;
    auto f = d->second.find(from.filename().native());
    if (f == d->second.end()) return;
    JarReading r = std::move(f->second);
    d->second.erase(f);
    folders_[to.parent_path().native()][to.filename().native()] = std::move(r);
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::unordered_map<std::string, JarReading>> folders_;
};

JarCache& jar_cache() {
  // One process-wide cache, created on first use; every access goes through its mutex.
  static JarCache cache;
  return cache;
}

using ManagedLookup = std::unordered_map<std::string, const ManagedModRecord*>;

LocalModEntry jar_entry(const GameProfile& profile, const std::string& raw, bool enabled, const ManagedLookup& managed,
                        const Result<FabricModInfo>& info) {
  LocalModEntry e;
  e.profile_id = profile.id;
  e.enabled = enabled;
  e.disk_name = raw;
  // A name that is not UTF-8 skips the jar reading entirely; its lossily decoded name serves as
  // mod id and title, while disk_name keeps the real bytes.
  if (!text::is_valid_utf8(raw)) {
    // Listed under a readable name; its key still names the real file.
    e.file_name = text::decode_utf8_lossy(raw);
    e.mod_id = stem(e.file_name);
    e.name = e.file_name;
    e.compatible = false;
    e.incompatibility_reason = "Nazwa pliku nie jest prawidłowym UTF-8";
    return e;
  }
  e.file_name = raw;
  const ManagedModRecord* record = nullptr;
  // Manifest records are keyed in ASCII lower case, so "Sodium.JAR" finds the record for
  // "sodium.jar".
  if (auto m = managed.find(text::ascii_lower(raw)); m != managed.end()) record = m->second;
  if (info) {
    // With no depends.minecraft the outcome is undecidable, which still counts as compatible; only
    // not_satisfied and invalid give a reason.
    RangeOutcome check = info->minecraft_dependency
                             ? eval_minecraft_dependency(*info->minecraft_dependency, profile.minecraft_version)
                             : RangeOutcome::undecidable;
    e.mod_id = info->id;
    e.name = record != nullptr ? record->name : info->name;
    e.version = info->version;
    e.compatible = check == RangeOutcome::satisfied || check == RangeOutcome::undecidable;
    if (check == RangeOutcome::not_satisfied) {
      e.incompatibility_reason = fmt::format("Nie pasuje do Minecraft {}", profile.minecraft_version);
    } else if (check == RangeOutcome::invalid) {
      e.incompatibility_reason = std::string(kInvalidRangeText);
    }
  } else {
    // An unreadable jar is still listed, by stem and by the manifest's name and version if any,
    // but is never compatible.
    e.mod_id = stem(raw);
    e.name = record != nullptr ? record->name : raw;
    if (record != nullptr) e.version = record->version_number;
    e.compatible = false;
    e.incompatibility_reason = fmt::format("Nie można odczytać fabric.mod.json: {}", info.error().message);
  }
  // Files the manifest does not know belong to the user; only manifest records can be required.
  e.user_file = record == nullptr;
  e.required = record != nullptr && record->required;
  return e;
}

std::shared_ptr<const Result<FabricModInfo>> read_jar(const fs::path& path) {
  return std::make_shared<const Result<FabricModInfo>>(read_fabric_mod_json(path));
}

// Why a mods folder cannot be listed, in the sentence its profile's row on the mods screen shows.
std::unexpected<Error> folder_problem(const fs::path& dir, int err) {
  // ENOTDIR and EACCES/EPERM get short wording, and any other errno puts the system's text into
  // the sentence; the system's text is also kept as the inner error.
  std::string system = std::system_category().message(err);
  std::string why = err == ENOTDIR                 ? "to nie jest folder"
                    : err == EACCES || err == EPERM ? "brak uprawnień do odczytu"
                                                    : fmt::format("błąd systemu ({})", system);
  return fail(fmt::format("Nie można odczytać {}: {}", dir.string(), why), Error(system));
}

// The jars of one folder; a folder that is not there lists nothing.
Status scan_folder(const fs::path& dir, bool enabled, const GameProfile& profile, const ManagedLookup& managed,
                   std::vector<LocalModEntry>& out) {
  JarCache& cache = jar_cache();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    // Missing, or below something that is no folder; one that may not be looked at is not missing.
    int err = errno;
    if (err != ENOENT && err != ENOTDIR) return folder_problem(dir, err);
    // The folder's cached readings are dropped, so a folder that later appears under this path
    // starts empty.
    cache.replace_folder(dir.native(), {});
    return {};
  }
  // A path that exists as a file is reported as not a folder, not listed as empty.
  if (!S_ISDIR(st.st_mode)) return folder_problem(dir, ENOTDIR);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return folder_problem(dir, ec.value());

  struct Found {
    std::string raw;
    JarIdentity identity;
    std::shared_ptr<const Result<FabricModInfo>> info;
  };
  std::vector<Found> found;
  // increment(ec) reports through ec, which is checked at the next turn and once more after the
  // loop in case the last step failed.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return folder_problem(dir, ec.value());
    std::string raw = it->path().filename().native();
    // stat follows links, so a link to a regular jar is listed; non-jars, folders and entries stat
    // cannot read are skipped without an error.
    if (!has_jar_extension(raw) || ::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    JarIdentity id = identity_of(st);
    // Lookups run before the cache is replaced, so unchanged jars reuse the previous scan's
    // reading.
    auto cached = cache.find(dir.native(), raw, id);
    found.push_back({std::move(raw), id, std::move(cached)});
  }
  if (ec) return folder_problem(dir, ec.value());

  std::unordered_map<std::string, JarReading> readings;
  for (auto& f : found) {
    // Only cache misses open the jar; the new map holds exactly the files seen now.
    if (!f.info) f.info = read_jar(dir / f.raw);
    readings[f.raw] = JarReading{f.identity, f.info};
    out.push_back(jar_entry(profile, f.raw, enabled, managed, *f.info));
  }
  cache.replace_folder(dir.native(), std::move(readings));
  return {};
}

// The one jar at `path`, through the cache; none when it is not a regular file.
std::optional<LocalModEntry> jar_at(const fs::path& path, bool enabled, const GameProfile& profile,
                                    const ManagedLookup& managed) {
  struct stat st {};
  // A stat failure and a non-regular file both give no entry rather than an error.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  JarIdentity id = identity_of(st);
  const std::string dir = path.parent_path().native(), name = path.filename().native();
  auto info = jar_cache().find(dir, name, id);
  if (!info) {
    info = read_jar(path);
    jar_cache().put(dir, name, JarReading{id, info});
  }
  return jar_entry(profile, name, enabled, managed, *info);
}

struct ManagedIndex {
  std::optional<ManagedModsManifest> manifest;
  // These pointers stay valid only while this ManagedIndex lives and its manifest is not
  // reassigned.
  ManagedLookup lookup;  // points into `manifest`
};

Status load_managed_index(const fs::path& instances, const GameProfile& profile, ManagedIndex& out) {
  auto manifest = load_managed_mods_manifest(instances, profile.id);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  out.manifest = std::move(*manifest);
  // A manifest loaded with no value leaves the lookup empty, so every jar counts as the user's.
  if (out.manifest) {
    // A later record with the same lowered file name overwrites an earlier one.
    for (const auto& r : out.manifest->entries) out.lookup[text::ascii_lower(r.file_name)] = &r;
  }
  return {};
}

Result<std::optional<LocalModEntry>> optifine_entry(const fs::path& instances, const GameProfile& profile) {
  auto optifine = load_optifine_import(instances, profile.id);
  if (!optifine) return std::unexpected(std::move(optifine.error()));
  if (!*optifine) return std::optional<LocalModEntry>{};
  auto dir = profile_optifine_dir(instances, profile.id);
  if (!dir) return std::unexpected(std::move(dir.error()));
  const auto& r = **optifine;
  bool present = is_regular_file_at(*dir / fs::path(r.file_name));
  LocalModEntry e;
  e.mod_id = "optifine";
  e.profile_id = profile.id;
  e.name = "OptiFine";
  e.file_name = r.file_name;
  // This holds the Minecraft version the import was made for, not an OptiFine version.
  e.version = r.minecraft_version;
  e.user_file = true;
  e.enabled = r.enabled;
  // Compatible only while the imported file is present and its recorded Minecraft version equals
  // the profile's exactly.
  e.compatible = present && r.minecraft_version == profile.minecraft_version;
  if (!present) e.incompatibility_reason = "Brakuje lokalnie zaimportowanego pliku OptiFine";
  return std::optional<LocalModEntry>(std::move(e));
}

// Required first, then by the lowered name; each name is lowered once.
void sort_entries(std::vector<LocalModEntry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  // Each name is lowered once up front, which avoids ICU conversions inside every comparison.
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(unicode_lower(entries[i].name), i);
  // stable_sort keeps scan order for equal keys: mods, then mods-disabled, then OptiFine.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    bool ra = entries[a.second].required, rb = entries[b.second].required;
    if (ra != rb) return ra;
    return a.first < b.first;
  });
  std::vector<LocalModEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  entries = std::move(sorted);
}

Result<std::vector<LocalModEntry>> list_profile_mods(const fs::path& instances, const GameProfile& profile) {
  ManagedIndex managed;
  if (auto s = load_managed_index(instances, profile, managed); !s) return std::unexpected(std::move(s.error()));
  auto game = profile_game_dir(instances, profile.id);
  if (!game) return std::unexpected(std::move(game.error()));

  std::vector<LocalModEntry> entries;
  if (auto s = scan_folder(*game / "mods", true, profile, managed.lookup, entries); !s) return std::unexpected(s.error());
  if (auto s = scan_folder(*game / "mods-disabled", false, profile, managed.lookup, entries); !s) {
    return std::unexpected(s.error());
  }
  auto optifine = optifine_entry(instances, profile);
  if (!optifine) return std::unexpected(std::move(optifine.error()));
  if (*optifine) entries.push_back(std::move(**optifine));

  // Only enabled entries count; a lowered id seen a second time is flagged.
  std::unordered_set<std::string> seen, duplicates;
  for (const auto& e : entries) {
    if (!e.enabled) continue;
    std::string key = text::ascii_lower(e.mod_id);
    if (!seen.insert(key).second) duplicates.insert(key);
  }
  // Every entry with a flagged id is marked, disabled copies included: enabled a.jar and b.jar
  // with id "foo" plus a disabled c.jar with "foo" all get the reason.
  for (auto& e : entries) {
    if (!duplicates.contains(text::ascii_lower(e.mod_id))) continue;
    e.compatible = false;
    e.incompatibility_reason = "Włączono więcej niż jeden plik z tym samym ID moda";
  }
  sort_entries(entries);
  return entries;
}

// Stands for a whole profile whose mods cannot be listed, shown as one row that carries the error
// message.
LocalModEntry problem_entry(const GameProfile& profile, const Error& error) {
  LocalModEntry e;
  e.profile_id = profile.id;
  e.name = std::string(kProfileProblemName);
  e.user_file = false;
  e.compatible = false;
  e.incompatibility_reason = error.message;
  e.profile_problem = true;
  return e;
}

}  // namespace

std::string mod_key(const LocalModEntry& entry) {
  const std::string& raw = entry.real_name();
  if (text::is_valid_utf8(raw)) return fmt::format("{}::{}", entry.profile_id, raw);
  // Valid sequences are kept and each bad byte is written as "/" plus two hex digits, so "a" then
  // byte 0xFF then "b.jar" gives "a/FFb.jar"; a file name holds no '/', so such keys cannot clash
  // with valid names.
  std::string name;
  for (std::size_t i = 0; i < raw.size();) {
    text::Scalar c = text::decode_scalar(raw, i);
    if (c.ok) {
      name.append(raw, i, c.len);
      i += c.len;
    } else {
      name += fmt::format("/{:02X}", static_cast<unsigned char>(raw[i]));
      ++i;
    }
  }
  return fmt::format("{}::{}", entry.profile_id, name);
}

std::string unicode_lower(std::string_view utf8) {
  // Converts through ICU and lowers with the root locale, so the result does not depend on the
  // user's locale.
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string out;
  s.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool mod_entry_order(const LocalModEntry& a, const LocalModEntry& b) {
  if (a.required != b.required) return a.required;
  return unicode_lower(a.name) < unicode_lower(b.name);
}

Result<std::vector<LocalModEntry>> scan_profile_mods(const fs::path& instances, const GameProfile& profile) {
  auto listed = list_profile_mods(instances, profile);
  // A listing failure turns into success with one problem entry, so the screen shows the error in
  // the profile's row.
  if (!listed) return std::vector<LocalModEntry>{problem_entry(profile, listed.error())};
  return listed;
}

// Only the cached reading moves; nothing is read from disk.
void note_jar_moved(const fs::path& from, const fs::path& to) { jar_cache().move(from, to); }

Result<FoundMod> find_mod_entry(AppState& state, std::string_view key) {
  // Profile ids hold no ':', so the first "::" ends the profile's part.
  std::size_t sep = key.find("::");
  if (sep == std::string_view::npos) return fail("Nie znaleziono wybranego moda");
  std::string_view profile_id = key.substr(0, sep);
  LauncherConfig config = snapshot_config(state);
  for (const auto& profile : config.profiles) {
    if (profile.id != profile_id) continue;
    auto entries = scan_profile_mods(state.paths.instances_dir, profile);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (auto& e : *entries) {
      // Problem rows are skipped; the first entry whose key matches is returned.
      if (!e.profile_problem && mod_key(e) == key) return FoundMod{profile, std::move(e)};
    }
    break;
  }
  return fail("Nie znaleziono wybranego moda");
}

Result<std::optional<LocalModEntry>> rescan_for(const fs::path& instances, const GameProfile& profile,
                                                std::string_view disk_name) {
  ManagedIndex managed;
  if (auto s = load_managed_index(instances, profile, managed); !s) return std::unexpected(std::move(s.error()));
  auto game = profile_game_dir(instances, profile.id);
  if (!game) return std::unexpected(std::move(game.error()));
  const fs::path name{std::string(disk_name)};
  // Only a jar name is looked for, first in mods and then in mods-disabled; the first regular file
  // found wins.
  if (has_jar_extension(disk_name)) {
    for (auto [folder, enabled] : {std::pair{"mods", true}, std::pair{"mods-disabled", false}}) {
      if (auto e = jar_at(*game / folder / name, enabled, profile, managed.lookup)) return std::optional(std::move(*e));
    }
  }
  auto optifine = optifine_entry(instances, profile);
  if (!optifine) return std::unexpected(std::move(optifine.error()));
  // Otherwise the OptiFine import matches only by its exact recorded file name.
  if (*optifine && (*optifine)->file_name == disk_name) return optifine;
  return std::optional<LocalModEntry>{};
}

}  // namespace orvane::mods
