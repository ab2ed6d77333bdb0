#pragma once
// Browsing Modrinth for one profile: Fabric mods or shader packs of its Minecraft version,
// each result marked with what the profile has installed and which shader pack is active.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_strict.hpp"
#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane::mods {

struct ModrinthSearchHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::string author;
  std::uint64_t downloads = 0;
  std::optional<std::string> icon_url;
  std::string project_type;
};

struct ModrinthSearchItem {
  ModrinthSearchHit hit;
  std::optional<std::string> installed_file;
  bool active = false;
};

// The `hits` of a search answer (strict: required members, no duplicates, no trailing text).
Result<std::vector<ModrinthSearchHit>> read_search_response(const json::Value& answer);
// Eleven keys in order; nulls written, never left out.
nlohmann::ordered_json search_item_json(const ModrinthSearchItem& item);

// The request address after the checks that come before any request.
Result<std::string> modrinth_search_url(const GameProfile& profile, std::string_view type, std::string_view query,
                                        std::string_view sort, std::uint32_t offset);

Result<std::vector<ModrinthSearchItem>> run_modrinth_search(const std::filesystem::path& instances,
                                                            const GameProfile& profile, std::string type,
                                                            std::string query, std::string sort, std::uint32_t offset);
Result<std::vector<ModrinthSearchItem>> search_modrinth_projects(AppState& state, std::string_view profile_id,
                                                                 std::string type, std::string query, std::string sort,
                                                                 std::uint32_t offset);

}  // namespace orvane::mods
