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
  std::string file_name;
  std::optional<std::string> version;
  std::optional<std::string> incompatibility_reason;
  bool user_file = true;
  bool enabled = false;
  bool required = false;
  bool compatible = true;

  bool operator==(const LocalModEntry&) const = default;
};

// "{profileId}::{file_name}": how commands name a mod.
std::string mod_key(const LocalModEntry& entry);

// Required first, then by the name in full Unicode lower case, compared as UTF-8 bytes.
bool mod_entry_order(const LocalModEntry& a, const LocalModEntry& b);

// Unicode (root locale) lower case of UTF-8 text.
std::string unicode_lower(std::string_view utf8);

Result<std::vector<LocalModEntry>> scan_profile_mods(const std::filesystem::path& instances, const GameProfile& profile);

struct FoundMod {
  GameProfile profile;
  LocalModEntry entry;
};
// Scans the stored profiles in order until one lists this key; "Nie znaleziono wybranego moda".
Result<FoundMod> find_mod_entry(AppState& state, std::string_view key);

// The first entry of a fresh scan with this file name, or none.
Result<std::optional<LocalModEntry>> rescan_for(const std::filesystem::path& instances, const GameProfile& profile,
                                                std::string_view file_name);

}  // namespace orvane::mods
