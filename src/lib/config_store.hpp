#pragma once
// launcher.json on disk and the live record in AppState kept in step: load once, save by
// an atomic replace, and change only by the rule lock → snapshot → change → save → put the
// snapshot back on any failure.

#include <concepts>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane {

// Loads launcher.json; creates it from the defaults when missing (restoring an interrupted
// save's copy first), migrates schema 0-2 and saves, refuses schema 4+.
Result<LauncherConfig> load_launcher_config(const std::filesystem::path& config_file);
// Writes the record to `path` through "launcher.json.tmp" (synced) and an atomic rename.
// Takes no lock: callers hold the config lock (the set-up hook saves before AppState exists).
Status save_launcher_config(const std::filesystem::path& path, const LauncherConfig& config);
// Schema 0-2 → 3: keep only built-in profiles (stored ones get the built-in name).
LauncherConfig migrate_launcher_config(LauncherConfig config);

// Sibling paths used by a save: "launcher.json.tmp" and "launcher.json.previous".
std::filesystem::path config_temp_path(const std::filesystem::path& config_file);
std::filesystem::path config_previous_path(const std::filesystem::path& config_file);

// Copies of the live record. They take the lock themselves: never call them holding it.
LauncherConfig snapshot_config(ConfigCell& cell);
LauncherConfig snapshot_config(AppState& state);
Result<GameProfile> find_profile(AppState& state, std::string_view id);
Result<AccountSummary> find_account(AppState& state, std::string_view id);

// The change rule. `change` edits the live record in place and returns Status or Result<T>;
// an error refuses the change. The record is saved under the lock; if the change is refused
// or the save fails, the live record is put back to the snapshot. Answers the change's
// result (its value on success) or the first error.
Status change_config_with(ConfigCell& cell, const std::filesystem::path& config_file,
                          const std::function<Status(LauncherConfig&)>& change);

template <class F>
  requires std::invocable<F&, LauncherConfig&>
auto change_config(ConfigCell& cell, const std::filesystem::path& config_file, F&& change) {
  using R = std::invoke_result_t<F&, LauncherConfig&>;
  if constexpr (std::is_same_v<R, Status>) {
    return change_config_with(cell, config_file, std::ref(change));
  } else {
    using T = typename R::value_type;
    std::optional<T> out;
    Status st = change_config_with(cell, config_file, [&](LauncherConfig& c) -> Status {
      R r = change(c);
      if (!r) return std::unexpected(std::move(r.error()));
      out.emplace(std::move(*r));
      return {};
    });
    if (!st) return R(std::unexpected(std::move(st.error())));
    return R(std::move(*out));
  }
}

template <class F>
  requires std::invocable<F&, LauncherConfig&>
auto change_config(AppState& state, F&& change) {
  return change_config(state.config, state.paths.config_file, std::forward<F>(change));
}

// Removes every profile with this id; re-points activeProfileId to the first remaining one
// when it named the id ("Brak profilu zastępczego" when none remains).
Status remove_profile_entry(AppState& state, std::string_view id);
// Makes an existing account active ("Nie znaleziono wybranego konta" otherwise).
Status select_active_account(AppState& state, std::string_view account_id);

}  // namespace orvane
