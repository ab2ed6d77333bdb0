/*
 * Builds a Modrinth search request for one profile, runs it, and marks each hit with what that
 * profile already has. run_modrinth_search checks the input and builds the address through
 * modrinth_search_url, fetches the JSON, and parses it strictly through read_search_response and
 * read_hit. It then loads the profile's content manifest and its active shader pack to fill in
 * installed_file and active for each hit. search_modrinth_projects resolves the profile on the
 * calling thread and runs the search on the blocking pool. search_item_json turns one result into
 * the camelCase object passed onward.
 */
#include "mods/modrinth_search.hpp"

#include <array>

#include <fmt/format.h>

#include "core/http.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "lib/config_store.hpp"
#include "lib/profile_paths.hpp"
#include "mods/modrinth.hpp"
#include "mods/modrinth_content.hpp"
#include "mods/modrinth_install.hpp"
#include "mods/shaders.hpp"

namespace orvane::mods {

namespace {

// read_hit reads these keys by index (5 is downloads, 6 is icon_url), so reordering this array
// without changing those reads would put values into the wrong members.
constexpr std::array<std::string_view, 8> kHitKeys{"project_id", "slug",      "title",     "description",
                                                   "author",     "downloads", "icon_url", "project_type"};
constexpr std::array<std::string_view, 1> kResponseKeys{"hits"};

// Every key except icon_url is required. ORVANE_TRY returns on the first bad field, so for example
// a non-numeric downloads value rejects the whole hit.
Result<ModrinthSearchHit> read_hit(const json::Value& v) {
  auto f = json::record_of(v, kHitKeys, "struct ModrinthSearchHit");
  if (!f) return std::unexpected(std::move(f.error()));
  ModrinthSearchHit h;
  ORVANE_TRY(f->required(0, h.project_id, json::as_string));
  ORVANE_TRY(f->required(1, h.slug, json::as_string));
  ORVANE_TRY(f->required(2, h.title, json::as_string));
  ORVANE_TRY(f->required(3, h.description, json::as_string));
  ORVANE_TRY(f->required(4, h.author, json::as_string));
  ORVANE_TRY(f->required(5, h.downloads, json::as_u64));
  ORVANE_TRY(f->optional(6, h.icon_url, json::as_string));
  ORVANE_TRY(f->required(7, h.project_type, json::as_string));
  return h;
}

}  // namespace

// list_of stops at the first element that read_hit rejects, so one malformed hit fails the entire
// response.
Result<std::vector<ModrinthSearchHit>> read_search_response(const json::Value& doc) {
  auto f = json::record_of(doc, kResponseKeys, "struct ModrinthSearchResponse");
  if (!f) return std::unexpected(std::move(f.error()));
  std::vector<ModrinthSearchHit> hits;
  ORVANE_TRY(f->required(0, hits, json::list_of<ModrinthSearchHit>(read_hit)));
  return hits;
}

// icon_url and installed_file are written as JSON null when absent, so every key is always
// present. "installed" is derived from installed_file rather than stored on its own.
nlohmann::ordered_json search_item_json(const ModrinthSearchItem& item) {
  using J = nlohmann::ordered_json;
  J o = J::object();
  o["projectId"] = item.hit.project_id;
  o["slug"] = item.hit.slug;
  o["title"] = item.hit.title;
  o["description"] = item.hit.description;
  o["author"] = item.hit.author;
  o["downloads"] = item.hit.downloads;
  o["iconUrl"] = item.hit.icon_url ? J(*item.hit.icon_url) : J(nullptr);
  o["projectType"] = item.hit.project_type;
  o["installed"] = item.installed_file.has_value();
  o["installedFile"] = item.installed_file ? J(*item.installed_file) : J(nullptr);
  o["active"] = item.active;
  return o;
}

// All checks run before the address is built: the project type must suit the loader, the query
// after trim_view may be at most 100 bytes, the offset at most 10000, and the sort one of three
// index names. Each facet is its own one-element array. For a mod on 1.20.1 the facets dump as
// [["versions:1.20.1"],["project_type:mod"],["categories:fabric"]]. The page size is fixed at 30.
Result<std::string> modrinth_search_url(const GameProfile& profile, std::string_view type, std::string_view query,
                                        std::string_view sort, std::uint32_t offset) {
  if (auto s = check_modrinth_project_type(profile.loader, type); !s) return std::unexpected(std::move(s.error()));
  std::string_view trimmed = text::trim_view(query);
  // size() counts bytes, so a query written in multibyte characters reaches the limit before it
  // has 100 characters.
  if (trimmed.size() > 100) return fail("Zapytanie Modrinth jest zbyt długie");
  if (offset > 10000) return fail("Przekroczono zakres wyników Modrinth");
  if (sort != "relevance" && sort != "downloads" && sort != "updated") return fail("Nieznany sposób sortowania Modrinth");
  nlohmann::json facets = nlohmann::json::array();
  facets.push_back({fmt::format("versions:{}", profile.minecraft_version)});
  facets.push_back({fmt::format("project_type:{}", type)});
  if (type == "mod") facets.push_back({"categories:fabric"});
  return fmt::format("{}/search?{}", modrinth_api_base(),
                     http::form_encode({{"query", std::string(trimmed)},
                                        {"facets", facets.dump()},
                                        {"index", std::string(sort)},
                                        {"offset", std::to_string(offset)},
                                        {"limit", "30"}}));
}

Result<std::vector<ModrinthSearchItem>> run_modrinth_search(const std::filesystem::path& instances,
                                                            const GameProfile& profile, std::string type,
                                                            std::string query, std::string sort, std::uint32_t offset) {
  auto url = modrinth_search_url(profile, type, query, sort, offset);
  if (!url) return std::unexpected(std::move(url.error()));
  auto client = build_download_client();
  if (!client) return std::unexpected(std::move(client.error()));
  // The same message fills the last two of the four message slots. It is reused below when the
  // parsed document has the wrong shape.
  constexpr std::string_view kBad = "Modrinth zwrócił nieprawidłowe wyniki";
  auto doc = get_modrinth_json(*client, *url, {"Modrinth nie odpowiada", "Modrinth odrzucił wyszukiwanie", kBad, kBad});
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto hits = read_search_response(*doc);
  if (!hits) return fail(std::string(kBad), hits.error());

  // The manifest, the game folder and the active pack are read only after the network answer has
  // parsed. Any failure among them fails the whole search, with no partial results.
  auto manifest = load_modrinth_content_manifest(instances, profile);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto game = profile_game_dir(instances, profile.id);
  if (!game) return std::unexpected(std::move(game.error()));
  auto active = read_active_shader_pack(*game);
  if (!active) return std::unexpected(std::move(active.error()));

  std::vector<ModrinthSearchItem> items;
  for (auto& hit : *hits) {
    // Each hit is moved into its item, so the elements of *hits hold moved-from strings after the
    // loop.
    ModrinthSearchItem item{std::move(hit), std::nullopt, false};
    // Only the first manifest entry with the same project id and type counts. The break runs
    // whether or not that entry's file is present, so a later duplicate entry is never checked,
    // and a missing file leaves installed_file empty.
    for (const auto& r : manifest->entries) {
      if (r.project_id != item.hit.project_id || r.project_type != type) continue;
      if (content_file_present(instances, profile.id, r)) item.installed_file = r.file_name;
      break;
    }
    // Needs an installed file and an active pack of the same name. Example: installed "pack.zip"
    // with active pack "pack.zip" gives true; no active pack gives false.
    item.active = item.installed_file && *active && *item.installed_file == **active;
    items.push_back(std::move(item));
  }
  return items;
}

Result<std::vector<ModrinthSearchItem>> search_modrinth_projects(AppState& state, std::string_view profile_id,
                                                                 std::string type, std::string query, std::string sort,
                                                                 std::uint32_t offset) {
  // The lambda captures instances_dir, the profile by value and the moved strings. It therefore
  // holds no reference into state or into the caller's arguments while it runs on the pool.
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  return wait_on_blocking_pool(
      [instances = state.paths.instances_dir, profile = *profile, type = std::move(type), query = std::move(query),
       sort = std::move(sort), offset] { return run_modrinth_search(instances, profile, type, query, sort, offset); },
      "Wyszukiwanie Modrinth zostało przerwane");
}

}  // namespace orvane::mods
