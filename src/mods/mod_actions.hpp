#pragma once
// What the player does with one mod: switch it on or off, import an own jar (or an older
// profile's OptiFine installer), move an own mod to the Trash.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "mods/optifine_import.hpp"
#include "lib/app_state.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

// Held by toggle and removal: they run on workers and must not interleave on the folders.
std::mutex& mod_files_mutex();

// Moves the mod between game/mods and game/mods-disabled under the pack's rules, keeping
// managed-mods.json in step; for the OptiFine entry only its record changes.
Status toggle_mod(AppState& state, std::string_view mod_key, bool enabled);

// A regular .jar file of 1 byte to 1 GiB.
Status check_import_source(const fs::path& source);
// Copies to a target that must not exist yet, through a temporary sibling; never replaces a file.
Status copy_verified_file(const fs::path& source, const fs::path& target);
std::string write_optifine_import_text(const OptiFineImport& record);
Status write_optifine_import(const fs::path& path, const OptiFineImport& record);

// Answers the imported file's name.
Result<std::string> import_user_mod(AppState& state, std::string_view profile_id, const fs::path& source);

Status remove_user_mod(AppState& state, std::string_view mod_key);

}  // namespace orvane::mods
