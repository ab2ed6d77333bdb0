#pragma once
// Installing one Modrinth project into a profile: a Fabric mod (with its required
// dependencies) into game/mods, or a shader pack into game/shaderpacks, recorded in
// modrinth-content.json.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"
#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "mods/managed_record.hpp"
#include "mods/modrinth.hpp"
#include "mods/modrinth_content.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

// "mod" (Fabric profiles only) or "shader".
Status check_modrinth_project_type(ProfileLoader loader, std::string_view type);

// The first release among the versions that fit the profile, else the first version.
Result<ModrinthVersion> query_project_versions(http::Session& client, std::string_view project_id,
                                               const GameProfile& profile, std::string_view type);
// The download record of one Modrinth file.
Result<ManagedModRecord> pick_content_file(std::string_view project_id, std::string_view title,
                                           const ModrinthVersion& version, const ModrinthFile& file);
// A ZIP with a shaders folder and no absolute or ".." entry names.
Status check_shaderpack_archive(const fs::path& archive);

struct InstallContext {
  http::Session& client;
  const fs::path& instances;
  const GameProfile& profile;
  ModrinthContentManifest& manifest;
  std::set<std::string>& visited;
};
Status install_required_dependencies(InstallContext& ctx, const std::vector<ModrinthDependency>& deps);

Result<ModrinthContentRecord> run_modrinth_install(const fs::path& instances, const GameProfile& profile,
                                                   std::string_view project_id, std::string_view slug,
                                                   std::string_view title, std::string_view type);
// Runs the install on the blocking pool and waits for it.
Result<ModrinthContentRecord> install_modrinth_project(AppState& state, std::string_view profile_id,
                                                       std::string project_id, std::string slug, std::string title,
                                                       std::string type);

}  // namespace orvane::mods
