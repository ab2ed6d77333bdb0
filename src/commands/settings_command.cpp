/*
 * Maps the settings form onto the launcher configuration and saves it. save_launcher_settings runs
 * apply_settings_form inside a change_config callback. The callback always succeeds, so any error
 * comes from change_config itself and is passed on; success answers JSON null.
 */
#include "commands/settings_command.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "lib/config_store.hpp"

namespace orvane {

// A form value of 500 becomes 1024 and 65536 becomes 32768; values inside the range pass
// unchanged.
std::uint32_t clamp_memory_mb(std::uint32_t mb) { return std::clamp<std::uint32_t>(mb, 1024, 32768); }

void apply_settings_form(LauncherConfig& c, const SettingsDto& form) {
  // Stays null when no profile id equals active_profile_id, and then no custom Java path is stored
  // below.
  const GameProfile* active = nullptr;
  for (const auto& p : c.profiles)
    if (p.id == c.active_profile_id) {
      active = &p;
      break;
    }
  // Trimmed first, so a path of only spaces counts as empty and is never stored.
  const std::string java_path = text::trim(form.java_path);

  LauncherSettings& s = c.settings;
  // Any word other than "English" maps to "pl-PL", an empty or unknown word included.
  s.locale = form.language == "English" ? "en-US" : "pl-PL";
  // An unknown or empty word falls through to Minimize.
  if (form.on_game_start == "close") s.on_game_start = OnGameStart::Close;
  else if (form.on_game_start == "keep") s.on_game_start = OnGameStart::Keep;
  else s.on_game_start = OnGameStart::Minimize;
  s.auto_update = form.auto_update;
  s.show_snapshots = form.show_snapshots;
  s.reduce_motion = form.reduce_motion;
  s.managed_java = form.managed_java;
  s.fullscreen = form.fullscreen;
  s.automatic_memory = form.auto_memory;
  s.max_memory_mb = clamp_memory_mb(form.memory_mb);
  s.jvm_preset = jvm_preset_from_form_word(form.jvm_preset);
  s.custom_jvm_args = form.custom_jvm_args;
  s.resolution = form.resolution;
  // The bootstrap shows a placeholder beginning with "Automatycznie" when no path is stored.
  if (!java_path.empty() && !form.managed_java && !java_path.starts_with("Automatycznie") && active != nullptr)
    s.custom_java_paths[active->required_java_major] = java_path;
}

CommandResult save_launcher_settings(AppState& state, const SettingsDto& form) {
  Status st = change_config(state, [&](LauncherConfig& c) -> Status {
    apply_settings_form(c, form);
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return Json(nullptr);
}

}  // namespace orvane
