#pragma once
// The settings form sent back by the page, mapped onto the stored settings and saved.

#include <cstdint>

#include "commands/dto.hpp"
#include "commands/command_result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane {

CommandResult save_launcher_settings(AppState& state, const SettingsDto& form);

// Applies the form to a configuration: the form's words mapped onto the stored ones, memory
// clamped, the Java path stored under the active profile's Java major when the form asks for
// a user-chosen Java. Settings the form does not carry stay as they are.
void apply_settings_form(LauncherConfig& config, const SettingsDto& form);

// 1024 to 32768 MB.
std::uint32_t clamp_memory_mb(std::uint32_t mb);

}  // namespace orvane
