#pragma once
// Command bodies and look-ups owned by the installation and mods code.
// Until that code lands, every command here answers that it is not available yet, and the
// bootstrap's account and mod look-ups give empty lists. Each later issue replaces the
// definitions in pending_bodies.cpp with the real ones, keeping these signatures.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/dto.hpp"
#include "commands/mod_commands.hpp"
#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane {

using CommandResult = Result<Json>;

// The sentence of a command whose body is not in this build yet.
std::string not_available_text(std::string_view command);

// ---- accounts and sign-in: commands/account_commands.hpp ----

// ---- installation and launch: commands/game_commands.hpp, commands/repair_commands.hpp ----

// ---- mods and content: commands/mod_commands.hpp ----

// ---- friends and presence: commands/friends_commands.hpp ----

}  // namespace orvane
