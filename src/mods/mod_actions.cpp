/*
 * Switches, imports and removes a profile's mod files on disk, and keeps the managed pack record
 * and the OptiFine import record in step with them. Toggling and removal hold mod_files_mutex and
 * find the entry by key through a scan. They then move or trash the file by its on-disk bytes.
 * Each successful toggle or rename is confirmed by rescanning that one file, and note_jar_moved
 * lets the scan cache follow the jar. Switching on a pack mod applies fixed exclusion rules
 * between pack slugs and saves the changed manifest. Import copies a .jar through a temporary file
 * and a no-replace rename, checks it as a Fabric mod or an OptiFine installer, and deletes the
 * copy when a check fails.
 */
#include "mods/mod_actions.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/json_strict.hpp"
#include "core/text.hpp"
#include "lib/config_store.hpp"
#include "lib/profile_paths.hpp"
#include "mods/fabric_mod.hpp"
#include "mods/local_mods.hpp"
#include "mods/managed_record.hpp"
#include "mods/verified_download.hpp"
#include "mods/version_range.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"

namespace orvane::mods {

namespace {

// Slugs that a switched-on mod pushes off first.
std::vector<std::string_view> excluded_by(std::string_view slug) {
  // The table is not symmetric. Switching on vulkanmod pushes off four slugs, but each of those
  // four except immediatelyfast pushes off only vulkanmod. Switching on immediatelyfast pushes off
  // nothing.
  if (slug == "sodium" || slug == "iris" || slug == "perspective") return {"vulkanmod"};
  if (slug == "vulkanmod") return {"sodium", "iris", "immediatelyfast", "perspective"};
  return {};
}

// Matches on the readable file_name, not the disk bytes, and returns the first match. The pointer
// aims into m.entries, so it stays usable only while that vector is not resized.
ManagedModRecord* record_named(ManagedModsManifest& m, std::string_view file_name) {
  for (auto& r : m.entries)
    if (r.file_name == file_name) return &r;
  return nullptr;
}

// Returns the first record whose slug matches, or null when none does.
ManagedModRecord* record_with_slug(ManagedModsManifest& m, std::string_view slug) {
  for (auto& r : m.entries)
    if (r.slug == slug) return &r;
  return nullptr;
}

// This move replaces whatever is at `to`. It serves only the pack jars that exclusion rules push
// aside; the user's own toggle uses a no-replace rename instead. The cache is told only after the
// rename succeeds.
Status move_replacing(const fs::path& from, const fs::path& to) {
  if (auto s = create_folders(to.parent_path()); !s) return s;
  if (auto s = files::rename_replace(from, to); !s) return s;
  note_jar_moved(from, to);
  return {};
}

// `record` is a by-value copy, so setting `enabled` leaves the caller's copy unchanged. OptiFine
// is switched only by rewriting its import record, and the installer file is never moved. The
// rescan confirms that the updated record still yields an entry.
Status toggle_optifine(AppState& state, const GameProfile& profile, OptiFineImport record, bool enabled) {
  const fs::path& instances = state.paths.instances_dir;
  record.enabled = enabled;
  auto path = optifine_import_path(instances, profile.id);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto s = write_optifine_import(*path, record); !s) return s;
  auto again = rescan_for(instances, profile, record.file_name);
  if (!again) return std::unexpected(std::move(again.error()));
  if (!*again) return fail("Nie udało się odświeżyć wpisu OptiFine");
  return {};
}

}  // namespace

// The mutex is a function-local static, created on first use and shared by toggle_mod and
// remove_user_mod. Their file moves and record writes therefore never interleave.
std::mutex& mod_files_mutex() {
  static std::mutex mu;
  return mu;
}

// ---- toggling -------------------------------------------------------------------------------

Status toggle_mod(AppState& state, std::string_view key, bool enabled) {
  // The lock is held for the whole call: lookup, exclusion moves, the rename, the manifest save
  // and the rescan.
  std::lock_guard lock(mod_files_mutex());
  auto found = find_mod_entry(state, key);
  if (!found) return std::unexpected(std::move(found.error()));
  const GameProfile& profile = found->profile;
  // The readable name passes the rule; the file is found by its real bytes.
  const std::string file_name = found->entry.file_name;
  // real_name returns disk_name, falling back to file_name when disk_name is empty. It differs
  // from file_name only for names that are not valid UTF-8.
  const std::string disk_name = found->entry.real_name();
  const fs::path& instances = state.paths.instances_dir;
  if (auto s = validate_mod_file_name(file_name); !s) return s;

  auto optifine = load_optifine_import(instances, profile.id);
  if (!optifine) return std::unexpected(std::move(optifine.error()));
  // The OptiFine check runs before any folder path is built. A matching installer is therefore
  // never moved between mods and mods-disabled.
  if (*optifine && (*optifine)->file_name == file_name) return toggle_optifine(state, profile, **optifine, enabled);

  auto game = profile_game_dir(instances, profile.id);
  if (!game) return std::unexpected(std::move(game.error()));
  fs::path mods = *game / "mods", off = *game / "mods-disabled";

  auto loaded = load_managed_mods_manifest(instances, profile.id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::optional<ManagedModsManifest> manifest = std::move(*loaded);
  bool pack_changed = false;  // step 6 switched another pack mod

  if (manifest) {
    ManagedModRecord* own = record_named(*manifest, file_name);
    // A required pack mod can be switched on, but any attempt to switch it off is refused here
    // before anything moves.
    if (own != nullptr && !enabled && own->required) {
      return fail(fmt::format("{} jest wymagany i nie może zostać wyłączony", own->name));
    }
    std::string slug = own != nullptr ? own->slug : std::string();
    // Sodium cannot be switched off while any iris record is flagged enabled. The flag in the
    // record decides this, not where the Iris jar currently sits.
    if (!enabled && slug == "sodium") {
      bool iris_on = std::any_of(manifest->entries.begin(), manifest->entries.end(),
                                 [](const ManagedModRecord& r) { return r.slug == "iris" && r.enabled; });
      if (iris_on) return fail("Najpierw wyłącz Iris — aktywny Iris wymaga Sodium");
    }
    // Exclusions apply only when a pack mod is switched on; a user jar switched on pushes nothing
    // aside. For example, enabling iris moves an enabled vulkanmod jar into mods-disabled and
    // clears its flag. The flag is cleared even when the jar is absent.
    if (enabled && own != nullptr) {
      auto excluded = excluded_by(slug);
      for (auto& r : manifest->entries) {
        if (!r.enabled || std::find(excluded.begin(), excluded.end(), r.slug) == excluded.end()) continue;
        fs::path from = mods / fs::path(r.file_name);
        if (is_regular_file_at(from)) {
          if (auto s = move_replacing(from, off / fs::path(r.file_name)); !s) return s;
        }
        r.enabled = false;
        pack_changed = true;
      }
      // Iris also pulls Sodium back on. This runs after the exclusions, so a vulkanmod record is
      // already off by the time Sodium returns to mods.
      if (slug == "iris") {
        ManagedModRecord* sodium = record_with_slug(*manifest, "sodium");
        if (sodium != nullptr && !sodium->enabled) {
          fs::path from = off / fs::path(sodium->file_name);
          if (is_regular_file_at(from)) {
            if (auto s = move_replacing(from, mods / fs::path(sodium->file_name)); !s) return s;
          }
          sodium->enabled = true;
          pack_changed = true;
        }
      }
    }
  }

  // Both paths use the disk bytes. enabled == true moves the file from mods-disabled into mods,
  // and false moves it the other way.
  fs::path source = (enabled ? off : mods) / fs::path(disk_name);
  fs::path target = (enabled ? mods : off) / fs::path(disk_name);
  if (is_regular_file_at(source)) {
    // This early check gives a clear message. The no-replace rename below still guards against a
    // file that appears in the meantime.
    if (anything_at(target)) return fail(fmt::format("Plik docelowy już istnieje: {}", target.string()));
    if (auto s = create_folders(target.parent_path()); !s) return s;
    // No-replace: a file that appears at the target meanwhile is never overwritten.
    if (auto s = files::rename_noreplace(source, target); !s) {
      return fail(fmt::format("Nie można przełączyć {}", file_name), s.error());
    }
    note_jar_moved(source, target);
    // The save also writes any exclusion changes made above. If saving fails, the jar is renamed
    // back without replacing anything, so the disk matches the record that was not written.
    if (manifest) {
      if (ManagedModRecord* own = record_named(*manifest, file_name); own != nullptr) {
        own->enabled = enabled;
        if (auto s = save_managed_mods_manifest(instances, *manifest); !s) {
          if (files::rename_noreplace(target, source)) note_jar_moved(target, source);
          return fail("Nie udało się zapisać stanu zarządzanego moda", s.error());
        }
      }
    }
    // The rescan confirms that the file now lists from its new folder.
    auto again = rescan_for(instances, profile, disk_name);
    if (!again) return std::unexpected(std::move(again.error()));
    if (!*again) return fail("Nie udało się odświeżyć wpisu moda");
    return {};
  }
  // The source is missing but the target exists, so the file is already where `enabled` wants it.
  if (is_regular_file_at(target)) {
    // Already in place; still record what step 6 moved, else the next pack run moves it back.
    if (manifest) {
      ManagedModRecord* own = record_named(*manifest, file_name);
      // The manifest is written only when the toggled mod's flag disagreed with the disk or
      // another pack mod was switched. Otherwise nothing is saved.
      bool own_differs = own != nullptr && own->enabled != enabled;
      if (own != nullptr) own->enabled = enabled;
      if (pack_changed || own_differs) {
        if (auto s = save_managed_mods_manifest(instances, *manifest); !s) {
          return fail("Nie udało się zapisać stanu zarządzanego moda", s.error());
        }
      }
    }
    auto again = rescan_for(instances, profile, disk_name);
    if (!again) return std::unexpected(std::move(again.error()));
    if (!*again) return fail("Nie znaleziono wpisu moda");
    return {};
  }
  // The file is in neither folder, so there is nothing to move.
  return fail(fmt::format("Nie znaleziono moda {}", file_name));
}

// ---- import ---------------------------------------------------------------------------------

Status check_import_source(const fs::path& source) {
  // A valid source is a regular file with a .jar extension in any ASCII case, and its name must
  // not begin with that dot. For example, "Mod.JAR" passes, while ".jar" and "mod.zip" fail.
  if (!is_regular_file_at(source)) return fail(fmt::format("Nie znaleziono pliku {}", source.string()));
  std::string name = source.filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || text::ascii_lower(name.substr(dot + 1)) != "jar") {
    return fail("Można importować tylko pliki .jar");
  }
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return fail(fmt::format("Nie można odczytać {}: {}", source.string(), std::strerror(errno)));
  // An empty file fails the lower bound. Anything larger than kMaxModFileSize fails the upper
  // bound.
  if (st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > kMaxModFileSize) {
    return fail("Plik moda ma nieprawidłowy rozmiar");
  }
  return {};
}

// The copy goes to a temporary path beside the target and is checked by size. It is then renamed
// without replacing anything, so the target never holds a partial file. Every failure after the
// copy starts removes the temporary file through `drop`.
Status copy_verified_file(const fs::path& source, const fs::path& target) {
  if (anything_at(target)) return fail(fmt::format("Plik {} już istnieje", target.string()));
  if (auto s = create_folders(target.parent_path()); !s) return s;
  fs::path temp = temp_download_path(target);
  auto drop = [&](Error e) -> Status {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  std::error_code ec;
  // overwrite_existing affects only the temporary path, so a file left there by an earlier attempt
  // is simply overwritten.
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    return drop(Error(fmt::format("Nie można skopiować {} do {}", source.string(), temp.string()), Error(ec.message())));
  }
  auto a = fs::file_size(source, ec);
  if (ec) return drop(Error(fmt::format("Nie można odczytać {}: {}", source.string(), ec.message())));
  auto b = fs::file_size(temp, ec);
  if (ec) return drop(Error(fmt::format("Nie można odczytać {}: {}", temp.string(), ec.message())));
  if (a != b) return drop(Error("Skopiowany plik ma nieprawidłowy rozmiar"));
  // No-replace: a file that appeared at the target meanwhile is never overwritten.
  if (auto s = files::rename_noreplace(temp, target); !s) {
    // This tells a target created during the copy apart from other rename failures, so the message
    // can name the existing file.
    if (anything_at(target)) return drop(Error(fmt::format("Plik {} już istnieje", target.string())));
    return drop(s.error());
  }
  return {};
}

// The keys are written in a fixed order and pretty-printed with the same helper as the managed
// manifest.
std::string write_optifine_import_text(const OptiFineImport& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["profileId"] = r.profile_id;
  o["minecraftVersion"] = r.minecraft_version;
  o["fileName"] = r.file_name;
  o["sha1"] = r.sha1;
  o["size"] = r.size;
  o["enabled"] = r.enabled;
  o["importedAt"] = r.imported_at;
  return json::pretty(o);
}

// Creates the parent folders, then replaces the whole file with the new text.
Status write_optifine_import(const fs::path& path, const OptiFineImport& record) {
  if (auto s = create_folders(path.parent_path()); !s) return s;
  return write_file_replacing(path, write_optifine_import_text(record));
}

namespace {

// The Fabric checks run on the copy inside mods, so the bytes that stay are the bytes that were
// checked. Any failure after copying deletes that copy.
Result<std::string> import_fabric_mod(AppState& state, const GameProfile& profile, const fs::path& source) {
  if (auto s = check_import_source(source); !s) return std::unexpected(std::move(s.error()));
  auto name = file_name_utf8(source);
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto s = validate_mod_file_name(*name); !s) return std::unexpected(std::move(s.error()));
  auto game = profile_game_dir(state.paths.instances_dir, profile.id);
  if (!game) return std::unexpected(std::move(game.error()));
  fs::path mods = *game / "mods";
  if (auto s = create_folders(mods); !s) return std::unexpected(std::move(s.error()));
  fs::path copy = mods / fs::path(*name);
  if (auto s = copy_verified_file(source, copy); !s) return std::unexpected(std::move(s.error()));
  auto info = read_fabric_mod_json(copy);
  if (!info) {
    ::unlink(copy.c_str());
    // A jar with no fabric.mod.json gets its own message, separate from a fabric.mod.json that
    // cannot be read.
    if (lacks_fabric_mod_json(info.error()))
      return fail("Wybrany JAR nie jest modem Fabric (brak fabric.mod.json)", info.error());
    return fail(fmt::format("Nie można odczytać fabric.mod.json: {}", info.error().message), info.error());
  }
  // Fabric Loader would refuse to start the game with a mod whose range excludes this version
  // or whose range it cannot read; a mod that states no range, or one judged undecidable here
  // (a snapshot profile), is let in.
  RangeOutcome check = info->minecraft_dependency
                           ? eval_minecraft_dependency(*info->minecraft_dependency, profile.minecraft_version)
                           : RangeOutcome::undecidable;
  // A range that excludes the profile's version, or one that cannot be parsed, deletes the copy. A
  // mod with no stated range counts as undecidable and is kept.
  if (check == RangeOutcome::not_satisfied || check == RangeOutcome::invalid) {
    ::unlink(copy.c_str());
    if (check == RangeOutcome::invalid) return fail(std::string(kInvalidRangeText));
    return fail(fmt::format("Mod nie deklaruje zgodności z Minecraft {}", profile.minecraft_version));
  }
  return *name;
}

// The installer is checked twice, once on the source and once on the copy, so the kept bytes also
// pass. The import record is written last with SHA-1, size, enabled set to true and the current
// UTC time. A copy that fails its check therefore leaves no record.
Result<std::string> import_optifine(AppState& state, const GameProfile& profile, const fs::path& source) {
  const fs::path& instances = state.paths.instances_dir;
  if (auto s = check_import_source(source); !s) return std::unexpected(std::move(s.error()));
  if (auto s = check_optifine_installer(source, profile.minecraft_version); !s) {
    return std::unexpected(std::move(s.error()));
  }
  auto name = file_name_utf8(source);
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto s = validate_mod_file_name(*name); !s) return std::unexpected(std::move(s.error()));
  auto dir = profile_optifine_dir(instances, profile.id);
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (auto s = create_folders(*dir); !s) return std::unexpected(std::move(s.error()));
  fs::path copy = *dir / fs::path(*name);
  if (auto s = copy_verified_file(source, copy); !s) return std::unexpected(std::move(s.error()));
  if (auto s = check_optifine_installer(copy, profile.minecraft_version); !s) {
    ::unlink(copy.c_str());
    return fail("Skopiowany plik OptiFine nie przeszedł weryfikacji", s.error());
  }
  auto digests = hash_file_sha1_sha512(copy);
  if (!digests) return std::unexpected(std::move(digests.error()));
  OptiFineImport record{profile.id, profile.minecraft_version, *name, digests->sha1, digests->size, true,
                                  text::rfc3339_utc_now()};
  auto path = optifine_import_path(instances, profile.id);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto s = write_optifine_import(*path, record); !s) return std::unexpected(std::move(s.error()));
  return *name;
}

}  // namespace

// Profiles whose pack is not OptiFineImport accept only Fabric jars, and only when the loader is
// Fabric. An OptiFineImport profile accepts installers only with the Vanilla loader on 1.8.8,
// 1.8.9 or 1.12.2. For example, such a profile on 1.20.1 gets kOnlyOld.
Result<std::string> import_user_mod(AppState& state, std::string_view profile_id, const fs::path& source) {
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  constexpr std::string_view kOnlyOld = "Lokalny import OptiFine jest dostępny tylko dla 1.8.8, 1.8.9 i 1.12.2";
  const std::string& v = profile->minecraft_version;
  if (profile->performance_pack != PerformancePack::OptiFineImport) {
    if (profile->loader == ProfileLoader::Fabric) return import_fabric_mod(state, *profile, source);
    return fail("Ten profil nie obsługuje modów Fabric; użyj importu OptiFine");
  }
  if (profile->loader == ProfileLoader::Vanilla && (v == "1.8.8" || v == "1.8.9" || v == "1.12.2")) {
    return import_optifine(state, *profile, source);
  }
  return fail(std::string(kOnlyOld));
}

// ---- removal --------------------------------------------------------------------------------

Status remove_user_mod(AppState& state, std::string_view key) {
  // The lock covers the lookup, the fresh rescan and the removal, so a toggle cannot move the file
  // between these steps.
  std::lock_guard lock(mod_files_mutex());
  auto found = find_mod_entry(state, key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!found->entry.user_file) return fail("Wbudowane mody napraw lub wyłącz zamiast usuwać");
  const GameProfile& profile = found->profile;
  const std::string file_name = found->entry.file_name;
  const std::string disk_name = found->entry.real_name();
  const fs::path& instances = state.paths.instances_dir;
  if (auto s = validate_mod_file_name(file_name); !s) return s;
  // A fresh reading of the same file rechecks that it is still a user file. Managed files are
  // refused even if the first lookup listed them otherwise.
  auto again = rescan_for(instances, profile, disk_name);
  if (!again) return std::unexpected(std::move(again.error()));
  if (!*again) return fail(fmt::format("Nie znaleziono moda {}", file_name));
  if (!(*again)->user_file) return fail("Zarządzanych modów nie można usuwać; można je naprawić lub wyłączyć");

  auto optifine = load_optifine_import(instances, profile.id);
  if (!optifine) return std::unexpected(std::move(optifine.error()));
  // The OptiFine installer goes to the Trash if it is present, and the import record is then
  // deleted. A missing installer does not stop the record from being removed.
  if (*optifine && (*optifine)->file_name == file_name) {
    auto dir = profile_optifine_dir(instances, profile.id);
    if (!dir) return std::unexpected(std::move(dir.error()));
    fs::path installer = *dir / fs::path(file_name);
    if (is_regular_file_at(installer)) {
      if (auto moved = platform::move_to_trash(installer); !moved) {
        return fail(fmt::format("Nie można przenieść {} do Kosza", installer.string()), moved.error());
      }
    }
    auto record = optifine_import_path(instances, profile.id);
    if (!record) return std::unexpected(std::move(record.error()));
    if (is_regular_file_at(*record) && ::unlink(record->c_str()) != 0) {
      return fail(fmt::format("Nie można usunąć wpisu importu {}", record->string()), Error(std::strerror(errno)));
    }
    return {};
  }

  auto game = profile_game_dir(instances, profile.id);
  if (!game) return std::unexpected(std::move(game.error()));
  fs::path file = *game / "mods" / fs::path(disk_name);
  // The file is looked for in mods first, then in mods-disabled, the same order a scan uses.
  // Sending it to the Trash rather than unlinking keeps it recoverable.
  if (!is_regular_file_at(file)) file = *game / "mods-disabled" / fs::path(disk_name);
  if (!is_regular_file_at(file)) return fail(fmt::format("Plik moda {} już nie istnieje", file_name));
  if (auto moved = platform::move_to_trash(file); !moved) {
    return fail(fmt::format("Nie można przenieść {} do Kosza", file.string()), moved.error());
  }
  return {};
}

}  // namespace orvane::mods
