#pragma once
// The mods one profile has on disk: the .jar files of game/mods (on) and game/mods-disabled
// (off), the managed pack's files recognised through managed-mods.json, and the imported
// OptiFine installer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane::mods {

struct LocalModEntry {
  std::string mod_id;  // fabric.mod.json id; used only to find duplicates
  std::string profile_id;
  std::string name;
  std::string file_name;  // readable: a name that is not UTF-8 shows with replacement characters
  std::optional<std::string> version;
  std::optional<std::string> incompatibility_reason;
  bool user_file = true;
  bool enabled = false;
  bool required = false;
  bool compatible = true;
  std::string disk_name;        // the name's bytes on disk; empty means `file_name`
  bool profile_problem = false;  // stands for a profile whose mods could not be listed

  const std::string& real_name() const { return disk_name.empty() ? file_name : disk_name; }
  bool operator==(const LocalModEntry&) const = default;
};

// The name of the one entry that stands for a profile whose mods could not be listed; its
// reason names the problem.
inline constexpr std::string_view kProfileProblemName = "Nie można wczytać modów tego profilu";
// A mod whose Minecraft range the game's mod loader refuses as metadata.
inline constexpr std::string_view kInvalidRangeText = "Nieprawidłowy zakres wersji Minecraft w fabric.mod.json";

// "{profileId}::{file_name}": how commands name a mod. A name that is not UTF-8 is written with
// each stray byte as "/HH" ('/' never occurs in a file name), so the key still names the file.
std::string mod_key(const LocalModEntry& entry);

// Required first, then by the name in full Unicode lower case, compared as UTF-8 bytes.
bool mod_entry_order(const LocalModEntry& a, const LocalModEntry& b);

// Unicode (root locale) lower case of UTF-8 text.
std::string unicode_lower(std::string_view utf8);

// Never fails for the profile's own problems (a mods folder that cannot be listed, a record
// that cannot be read): the list then holds one `profile_problem` entry that names it. What a
// jar yields is kept per file identity (path, device, inode, size, modification time), so an
// unchanged jar is not opened again.
Result<std::vector<LocalModEntry>> scan_profile_mods(const std::filesystem::path& instances, const GameProfile& profile);

// The jar was renamed (by a toggle): its cached reading follows it.
void note_jar_moved(const std::filesystem::path& from, const std::filesystem::path& to);

struct FoundMod {
  GameProfile profile;
  LocalModEntry entry;
};
// Scans the profile the key names; "Nie znaleziono wybranego moda" when it lists no such mod.
Result<FoundMod> find_mod_entry(AppState& state, std::string_view key);

// The entry of this one file as a scan would list it (`mods` before `mods-disabled`, then the
// OptiFine record), or none; `disk_name` is the name's bytes on disk.
Result<std::optional<LocalModEntry>> rescan_for(const std::filesystem::path& instances, const GameProfile& profile,
                                                std::string_view disk_name);

}  // namespace orvane::mods
