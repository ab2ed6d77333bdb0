#pragma once
// Which shader pack a profile's game uses: the "shaderPack=" line of optionsshaders.txt, and
// the same choice in config/iris.properties, which is what Iris (the pack's shader mod) reads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/app_state.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

// The options text with every "shaderPack=" line replaced by one at the end (line feeds only).
std::string rewrite_shader_options(std::string_view old_text, std::string_view value);
// iris.properties with shaderPack (when given) and enableShaders set, every other line kept; a line
// that would make Java refuse the whole file (a malformed \u escape) is kept as a comment.
std::string rewrite_iris_properties(std::string_view old_text, const std::optional<std::string>& pack, bool enable);

// Rewrites the shader line of game/optionsshaders.txt with `value` (a file name or "OFF").
Status write_shader_pack_option(const fs::path& instances, std::string_view profile_id, std::string_view value);
// Checks the name, then chooses that pack in optionsshaders.txt and iris.properties.
Status set_shader_pack(const fs::path& instances, std::string_view profile_id, std::string_view file_name);
// "OFF" in optionsshaders.txt and enableShaders=false in iris.properties.
Status switch_shaders_off(const fs::path& instances, std::string_view profile_id);

// The first "shaderPack=" value of optionsshaders.txt that is neither empty nor OFF (trimmed).
Result<std::optional<std::string>> read_active_shader_pack(const fs::path& game_dir);

Status activate_modrinth_shader(AppState& state, std::string_view profile_id, std::string_view file_name);
Status disable_modrinth_shader(AppState& state, std::string_view profile_id);

}  // namespace orvane::mods
