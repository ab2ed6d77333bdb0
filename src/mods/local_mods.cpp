#include "mods/local_mods.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.hpp"
#include "launcher/optifine_import.hpp"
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
  return dot != std::string_view::npos && dot > 0 && text::ascii_lower(name.substr(dot + 1)) == "jar";
}

std::string stem(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

Status scan_folder(const fs::path& dir, bool enabled, const GameProfile& profile,
                   const std::unordered_map<std::string, const ManagedModRecord*>& managed,
                   std::vector<LocalModEntry>& out) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(fmt::format("Nie można odczytać {}", dir.string()), Error(ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(fmt::format("cannot read folder {}: {}", dir.string(), ec.message()));
    std::string raw = it->path().filename().string();
    if (!has_jar_extension(raw) || !is_regular_file_at(it->path())) continue;

    LocalModEntry e;
    e.profile_id = profile.id;
    e.enabled = enabled;
    if (!text::is_valid_utf8(raw)) {
      // One stray name must not hide the whole list: it is listed, and cannot run.
      e.file_name = text::decode_utf8_lossy(raw);
      e.mod_id = stem(e.file_name);
      e.name = e.file_name;
      e.compatible = false;
      e.incompatibility_reason = "Nazwa pliku nie jest prawidłowym UTF-8";
      out.push_back(std::move(e));
      continue;
    }
    e.file_name = raw;
    const ManagedModRecord* record = nullptr;
    if (auto m = managed.find(text::ascii_lower(raw)); m != managed.end()) record = m->second;
    auto info = read_fabric_mod_json(it->path());
    if (info) {
      RangeOutcome check = info->minecraft_dependency
                               ? eval_minecraft_dependency(*info->minecraft_dependency, profile.minecraft_version)
                               : RangeOutcome::undecidable;
      e.mod_id = info->id;
      e.name = record != nullptr ? record->name : info->name;
      e.version = info->version;
      e.compatible = check != RangeOutcome::not_satisfied;
      if (!e.compatible) e.incompatibility_reason = fmt::format("Nie pasuje do Minecraft {}", profile.minecraft_version);
    } else {
      e.mod_id = stem(raw);
      e.name = record != nullptr ? record->name : raw;
      if (record != nullptr) e.version = record->version_number;
      e.compatible = false;
      e.incompatibility_reason = fmt::format("Nie można odczytać fabric.mod.json: {}", info.error().message);
    }
    e.user_file = record == nullptr;
    e.required = record != nullptr && record->required;
    out.push_back(std::move(e));
  }
  return {};
}

}  // namespace

std::string mod_key(const LocalModEntry& entry) { return fmt::format("{}::{}", entry.profile_id, entry.file_name); }

std::string unicode_lower(std::string_view utf8) {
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
  auto manifest = load_managed_mods_manifest(instances, profile.id);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  std::unordered_map<std::string, const ManagedModRecord*> managed;
  if (*manifest) {
    for (const auto& r : (*manifest)->entries) managed[text::ascii_lower(r.file_name)] = &r;
  }
  auto game = profile_game_dir(instances, profile.id);
  if (!game) return std::unexpected(std::move(game.error()));

  std::vector<LocalModEntry> entries;
  if (auto s = scan_folder(*game / "mods", true, profile, managed, entries); !s) return std::unexpected(s.error());
  if (auto s = scan_folder(*game / "mods-disabled", false, profile, managed, entries); !s) {
    return std::unexpected(s.error());
  }

  auto optifine = launcher::load_optifine_import(instances, profile.id);
  if (!optifine) return std::unexpected(std::move(optifine.error()));
  if (*optifine) {
    auto dir = launcher::profile_optifine_dir(instances, profile.id);
    if (!dir) return std::unexpected(std::move(dir.error()));
    const auto& r = **optifine;
    bool present = is_regular_file_at(*dir / fs::path(r.file_name));
    LocalModEntry e;
    e.mod_id = "optifine";
    e.profile_id = profile.id;
    e.name = "OptiFine";
    e.file_name = r.file_name;
    e.version = r.minecraft_version;
    e.user_file = true;
    e.enabled = r.enabled;
    e.compatible = present && r.minecraft_version == profile.minecraft_version;
    if (!present) e.incompatibility_reason = "Brakuje lokalnie zaimportowanego pliku OptiFine";
    entries.push_back(std::move(e));
  }

  std::unordered_set<std::string> seen, duplicates;
  for (const auto& e : entries) {
    if (!e.enabled) continue;
    std::string key = text::ascii_lower(e.mod_id);
    if (!seen.insert(key).second) duplicates.insert(key);
  }
  for (auto& e : entries) {
    if (!duplicates.contains(text::ascii_lower(e.mod_id))) continue;
    e.compatible = false;
    e.incompatibility_reason = "Włączono więcej niż jeden plik z tym samym ID moda";
  }
  std::stable_sort(entries.begin(), entries.end(), mod_entry_order);
  return entries;
}

Result<FoundMod> find_mod_entry(AppState& state, std::string_view key) {
  LauncherConfig config = snapshot_config(state);
  for (const auto& profile : config.profiles) {
    auto entries = scan_profile_mods(state.paths.instances_dir, profile);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (auto& e : *entries) {
      if (mod_key(e) == key) return FoundMod{profile, std::move(e)};
    }
  }
  return fail("Nie znaleziono wybranego moda");
}

Result<std::optional<LocalModEntry>> rescan_for(const fs::path& instances, const GameProfile& profile,
                                                std::string_view file_name) {
  auto entries = scan_profile_mods(instances, profile);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (auto& e : *entries) {
    if (e.file_name == file_name) return std::optional<LocalModEntry>(std::move(e));
  }
  return std::optional<LocalModEntry>{};
}

}  // namespace orvane::mods
