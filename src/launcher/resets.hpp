#pragma once
// Starting over: the shared game tree moved away (kept under backups or put in the Trash),
// launcher.json back to the built-in profile and the default settings with the accounts kept,
// and one profile's memory, Java and start-up settings back to their defaults.
//
// A backup never takes the name of an earlier one: each name is created exclusively, and a
// name already taken (two backups within one stamp) gets "-2", "-3", ... after the stamp.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "lib/app_state.hpp"

namespace orvane::launcher {

// Tries dir/<stem><extension>, then dir/<stem>-2<extension>, dir/<stem>-3<extension>, ...
// `claim` creates one candidate exclusively and answers false when the name is already taken.
// Answers the name it took.
Result<std::filesystem::path> claim_backup_name(
    const std::filesystem::path& dir, std::string_view stem, std::string_view extension,
    const std::function<Result<bool>(const std::filesystem::path&)>& claim);

// backups/cache-<stamp>
std::filesystem::path cache_backup_path(const std::filesystem::path& backups_dir, std::string_view stamp);

// Moves the tree to `cache_backup` (or the next free name beside it) when `backup` is true,
// else to the Trash; then creates it again, empty. A tree that is not there is only created.
Status reset_game_cache(const std::filesystem::path& minecraft_dir, const std::filesystem::path& cache_backup,
                        bool backup);

// Built-in profiles, "fabric-1-21-11" active, default settings; accounts and the active account kept.
Status reset_config_to_defaults(AppState& state);

// A byte copy of launcher.json as backups/ustawienia-profilu-<stamp>.json (or the next free
// name); nothing when launcher.json is not a regular file. Answers the copy's path.
Result<std::optional<std::filesystem::path>> backup_launcher_config(const LauncherPaths& paths, std::string_view stamp);
// The same with the current UTC stamp.
Status backup_launcher_config(AppState& state);

// Memory, JVM and Java settings and the profile's own overrides back to their defaults.
Status reset_profile_settings(AppState& state, std::string_view profile_id, std::uint32_t memory_mb);

}  // namespace orvane::launcher
