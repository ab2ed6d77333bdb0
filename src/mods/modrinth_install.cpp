/*
 * Installs one Modrinth mod or shaderpack into a profile, together with a Fabric mod's required
 * dependencies, and records each in the profile's content manifest. install_modrinth_project finds
 * the profile and runs run_modrinth_install on the blocking pool. That function holds the
 * profile's install lock throughout. It picks a version and file, places the download, walks
 * dependencies into the same in-memory manifest and saves that manifest once. Only a file the
 * manifest names for the project may be overwritten; another file with that name is kept only when
 * it matches the download.
 */
#include "mods/modrinth_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/zip.hpp"
#include "lib/config_store.hpp"
#include "lib/profile_paths.hpp"
#include "mods/fabric_mod.hpp"
#include "mods/shaders.hpp"
#include "mods/verified_download.hpp"

namespace orvane::mods {

namespace {

// Trimmed, then cut to its first `n` scalar values.
std::string trim_cut(std::string_view s, std::size_t n) {
  // Example: "  Źródło  " with n = 2 is trimmed to "Źródło" and stops after two scalars, Ź (two
  // bytes) and r, giving "Źr". i advances by each scalar's length, so the cut lands between
  // scalars.
  std::string_view t = text::trim_view(s);
  std::size_t i = 0;
  for (std::size_t count = 0; i < t.size() && count < n; ++count) i += text::decode_scalar(t, i).len;
  return std::string(t.substr(0, i));
}

// One install per profile at a time: overlapping installs would each save their own copy of
// the record and drop the other's entry.
std::shared_ptr<std::mutex> profile_install_lock(const std::string& profile_id) {
  // guard protects only the map. The returned shared_ptr keeps the profile's mutex alive while a
  // caller holds it. Entries are created on first use of a profile id and are never removed, so
  // the same id always gets the same mutex.
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& m = locks[profile_id];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

using FileCheck = std::function<Status(const fs::path&)>;

// Puts the verified download at dir/fileName. The file there is replaced only when `owned`
// (this project's record names it); another file of that name is kept when it is byte for
// byte the download, else the install stops without touching it.
Status place_content(http::Session& client, const ManagedModRecord& record, const fs::path& dir, bool owned,
                     const FileCheck& check, const std::string& download_failure) {
  fs::path target = dir / fs::path(record.file_name);
  auto taken = [&] { return fail(fmt::format("Plik {} już istnieje", target.string())); };
  // When the name is not owned and something is already there, nothing is downloaded. A
  // byte-identical file is adopted after the content check, a differing one stops the install and
  // stays untouched, and a failed comparison returns its error.
  if (!owned && anything_at(target)) {
    auto same = verify_managed_file(target, record);
    if (!same) return std::unexpected(std::move(same.error()));
    if (!*same) return taken();
    return check(target);
  }
  // The download is verified into a temporary sibling of target, and the content check runs on
  // that temporary file before it is published.
  auto temp = download_verified_temp(client, record, target);
  if (!temp) return fail(download_failure, temp.error());
  if (auto s = check(temp->path()); !s) return s;
  // An owned name is replaced; otherwise publishing must not overwrite, so a file that appeared at
  // target meanwhile is not replaced.
  auto published = owned ? temp->publish() : temp->publish_noreplace(target);
  if (!published) {
    // When no-replace publishing fails because something now stands at target, the error says the
    // name is taken; other publish errors pass through.
    if (!owned && anything_at(target)) return taken();
    return published;
  }
  return {};
}

// Ownership needs project, type and file name to match one entry; the same name under another
// project does not count.
bool owns(const ModrinthContentManifest& m, std::string_view project_id, std::string_view type,
          std::string_view file_name) {
  return std::any_of(m.entries.begin(), m.entries.end(), [&](const ModrinthContentRecord& r) {
    return r.project_id == project_id && r.project_type == type && r.file_name == file_name;
  });
}

// At most one entry per project and type survives: older ones are dropped and the new record goes
// to the end.
void replace_entry(ModrinthContentManifest& m, ModrinthContentRecord record) {
  std::erase_if(m.entries, [&](const ModrinthContentRecord& r) {
    return r.project_id == record.project_id && r.project_type == record.project_type;
  });
  m.entries.push_back(std::move(record));
}

Status fabric_check(const fs::path& file, std::string_view failure) {
  auto info = read_fabric_mod_json(file);
  if (!info) return fail(std::string(failure), info.error());
  return {};
}

}  // namespace

// Shaders are accepted for every loader and mods only for Fabric profiles. Any other type is
// refused before anything is fetched.
Status check_modrinth_project_type(ProfileLoader loader, std::string_view type) {
  if (type != "mod" && type != "shader") return fail("Nieobsługiwany typ projektu Modrinth");
  if (type == "mod" && loader != ProfileLoader::Fabric) {
    return fail("Mody z Modrinth są dostępne tylko dla profili Fabric");
  }
  return {};
}

Result<ModrinthVersion> query_project_versions(http::Session& client, std::string_view project_id,
                                               const GameProfile& profile, std::string_view type) {
  // Shaders are filtered by game version only, while mods are also filtered by the Fabric loader.
  // Changelogs are not requested.
  std::vector<std::pair<std::string, std::string>> query{{"game_versions", json_string_list(profile.minecraft_version)},
                                                         {"include_changelog", "false"}};
  if (type == "mod") query.emplace_back("loaders", json_string_list("fabric"));
  std::string url = fmt::format("{}/project/{}/version?{}", modrinth_api_base(), project_id, http::form_encode(query));
  auto versions = get_modrinth_versions(client, url,
                                        {"Modrinth nie odpowiada", "Modrinth odrzucił zapytanie o wersję projektu",
                                         "Modrinth zwrócił nieprawidłowe dane wersji"});
  if (!versions) return std::unexpected(std::move(versions.error()));
  auto picked = pick_release(std::move(*versions));
  // An empty answer means no version fits the profile's Minecraft version.
  if (!picked) return fail(fmt::format("Brak zgodnego wydania dla Minecraft {}", profile.minecraft_version));
  return std::move(*picked);
}

Result<ManagedModRecord> pick_content_file(std::string_view project_id, std::string_view title,
                                           const ModrinthVersion& version, const ModrinthFile& file) {
  // The project id becomes the managed record's slug and project_id, and the given title becomes
  // its name.
  auto r = managed_record_of(version, file, "Modrinth podał nieprawidłowy rozmiar pliku");
  if (!r) return r;
  r->slug = project_id;
  r->name = title;
  r->project_id = project_id;
  return r;
}

Status check_shaderpack_archive(const fs::path& archive) {
  // The file is opened and closed once so that an unreadable path is reported with the system's
  // error text before the zip reader runs.
  int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("Nie można otworzyć {}: {}", archive.string(), std::strerror(errno)));
  ::close(fd);
  auto a = zip::open(archive);
  if (!a) return fail("Nieprawidłowe archiwum shadera", a.error());
  std::size_t n = zip::count(*a);
  constexpr std::string_view kNotShader = "Archiwum nie wygląda jak shaderpack Minecraft";
  // An empty archive is refused as not a shaderpack.
  if (n == 0) return fail(std::string(kNotShader));
  bool shaders = false;
  for (std::size_t i = 0; i < n; ++i) {
    auto name = zip::name(*a, i);
    if (!name) return std::unexpected(std::move(name.error()));
    std::string norm = *name;
    // Backslashes count as separators, so "a\..\b" is caught the same way as "a/../b".
    std::replace(norm.begin(), norm.end(), '\\', '/');
    // An absolute name, or any component that is exactly "..", is refused. "a..b/c" passes because
    // only whole components are compared.
    bool climbs = norm.starts_with('/');
    for (std::size_t start = 0; !climbs && start <= norm.size();) {
      std::size_t slash = norm.find('/', start);
      std::string_view part = std::string_view(norm).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      climbs = part == "..";
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (climbs) return fail("Archiwum shadera zawiera niebezpieczną ścieżkę");
    // An entry counts as shader content when it is "shaders", starts with "shaders/" or has a
    // shaders folder deeper down. Example: "Pack/shaders/final.fsh" qualifies and "shaders.txt"
    // does not. Every entry is still scanned for unsafe paths after a match.
    if (norm == "shaders" || norm.starts_with("shaders/") || norm.find("/shaders/") != std::string::npos) shaders = true;
  }
  if (!shaders) return fail(std::string(kNotShader));
  return {};
}

Status install_required_dependencies(InstallContext& ctx, const std::vector<ModrinthDependency>& deps) {
  for (const auto& dep : deps) {
    if (dep.dependency_type != "required") continue;
    // Placeholder only: both branches that go on overwrite it and the third one continues, so this
    // error is never returned.
    Result<ModrinthVersion> version = fail("");
    if (dep.version_id) {
      // A pinned version is fetched directly. A project-only dependency gets the version
      // pick_release chooses from that project's versions for this profile, queried as a mod.
      version = fetch_modrinth_version(ctx.client, *dep.version_id,
                                       {"Modrinth nie odpowiada podczas pobierania zależności",
                                        "Modrinth odrzucił wersję wymaganej zależności",
                                        "Modrinth zwrócił nieprawidłową zależność"});
    } else if (dep.project_id) {
      if (auto s = validate_modrinth_id(*dep.project_id); !s) return s;
      version = query_project_versions(ctx.client, *dep.project_id, ctx.profile, "mod");
    } else {
      continue;
    }
    if (!version) return std::unexpected(std::move(version.error()));
    // The version's own project_id is preferred, since a dependency that names only a version has
    // no project_id.
    std::string project = !version->project_id.empty() ? version->project_id : dep.project_id.value_or("");
    if (project.empty()) return fail("Zależność Modrinth nie zawiera identyfikatora projektu");
    if (auto s = validate_modrinth_id(project); !s) return s;
    // Deduplication happens after the lookup, by resolved project. The root project is preloaded
    // in visited, so a cycle back to it, or a repeat within one run, is skipped.
    if (!ctx.visited.insert(project).second) continue;

    // The managed pack manifest is reloaded for each dependency. A project the pack lists is
    // skipped only while its file is still in mods or mods-disabled. With no pack manifest this
    // step is passed.
    auto managed = load_managed_mods_manifest(ctx.instances, ctx.profile.id);
    if (!managed) return std::unexpected(std::move(managed.error()));
    auto game = profile_game_dir(ctx.instances, ctx.profile.id);
    if (!game) return std::unexpected(std::move(game.error()));
    if (*managed) {
      bool in_pack = std::any_of((*managed)->entries.begin(), (*managed)->entries.end(), [&](const ManagedModRecord& r) {
        return r.project_id == project && (is_regular_file_at(*game / "mods" / fs::path(r.file_name)) ||
                                           is_regular_file_at(*game / "mods-disabled" / fs::path(r.file_name)));
      });
      if (in_pack) continue;
    }
    // Likewise, a project already in the content manifest is skipped only while its file is
    // present; a recorded entry whose file was deleted is installed again.
    bool recorded = std::any_of(ctx.manifest.entries.begin(), ctx.manifest.entries.end(), [&](const auto& r) {
      return r.project_id == project && content_file_present(ctx.instances, ctx.profile.id, r);
    });
    if (recorded) continue;

    const ModrinthFile* file = choose_content_file(*version, ".jar");
    if (file == nullptr) return fail("Wymagana zależność nie zawiera pliku JAR");
    auto record = pick_content_file(project, project, *version, *file);
    if (!record) return std::unexpected(std::move(record.error()));
    fs::path mods = *game / "mods";
    if (auto s = create_folders(mods); !s) return s;
    std::string title;
    // Besides validating the jar as a Fabric mod, the check captures the mod's own name, which
    // becomes the entry's title.
    FileCheck check = [&](const fs::path& f) -> Status {
      auto info = read_fabric_mod_json(f);
      if (!info) return fail("Pobrana zależność nie jest prawidłowym modem Fabric", info.error());
      title = info->name;
      return {};
    };
    if (auto s = place_content(ctx.client, *record, mods, owns(ctx.manifest, project, "mod", record->file_name), check,
                               fmt::format("Nie udało się pobrać zależności {}", project));
        !s) {
      return s;
    }
    // Dependency entries use the project id as their slug and are added to ctx.manifest, which
    // run_modrinth_install saves later; nothing is written to disk here.
    replace_entry(ctx.manifest, {project, project, title, "mod", version->id, version->version_number,
                                 record->file_name, text::rfc3339_utc_now()});
    // Depth-first: the dependency's own required dependencies are installed before the next
    // sibling.
    if (auto s = install_required_dependencies(ctx, version->dependencies); !s) return s;
  }
  return {};
}

Result<ModrinthContentRecord> run_modrinth_install(const fs::path& instances, const GameProfile& profile,
                                                   std::string_view project_id, std::string_view slug,
                                                   std::string_view title, std::string_view type) {
  if (auto s = check_modrinth_project_type(profile.loader, type); !s) return std::unexpected(std::move(s.error()));
  if (auto s = validate_modrinth_id(project_id); !s) return std::unexpected(std::move(s.error()));
  // Held for the rest of the call, so the download, the dependencies, the old-file removal and the
  // manifest save of one profile never overlap.
  auto lock_handle = profile_install_lock(profile.id);
  std::lock_guard lock(*lock_handle);

  auto client = build_download_client();
  if (!client) return std::unexpected(std::move(client.error()));
  auto version = query_project_versions(*client, project_id, profile, type);
  if (!version) return std::unexpected(std::move(version.error()));
  std::string extension = type == "shader" ? ".zip" : ".jar";
  const ModrinthFile* file = choose_content_file(*version, extension);
  if (file == nullptr) return fail(fmt::format("Projekt Modrinth nie zawiera pliku {}", extension));
  auto download = pick_content_file(project_id, title, *version, *file);
  if (!download) return std::unexpected(std::move(download.error()));
  auto dir = content_target_dir(instances, profile.id, type);
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (auto s = create_folders(*dir); !s) return std::unexpected(std::move(s.error()));

  // The record is read before the download: only a file it names for this project may be replaced.
  auto manifest = load_modrinth_content_manifest(instances, profile);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  // The check runs on the downloaded file before it is published, or on an identical existing file
  // before it is adopted.
  FileCheck check = [&](const fs::path& f) -> Status {
    if (type == "shader") return check_shaderpack_archive(f);
    return fabric_check(f, "Pobrany plik nie jest prawidłowym modem Fabric");
  };
  if (auto s = place_content(*client, *download, *dir, owns(*manifest, project_id, type, download->file_name), check,
                             fmt::format("Nie udało się pobrać {}", title));
      !s) {
    return std::unexpected(std::move(s.error()));
  }

  // Slug and title are trimmed and cut to 80 and 120 scalar values.
  ModrinthContentRecord record{std::string(project_id), trim_cut(slug, 80), trim_cut(title, 120), std::string(type),
                               version->id, version->version_number, download->file_name, text::rfc3339_utc_now()};
  // Only mods resolve dependencies. ctx refers to the loaded manifest, so dependency entries land
  // in it.
  if (type == "mod") {
    std::set<std::string> visited{std::string(project_id)};
    InstallContext ctx{*client, instances, profile, *manifest, visited};
    if (auto s = install_required_dependencies(ctx, version->dependencies); !s) return std::unexpected(std::move(s.error()));
  }

  auto previous = std::find_if(manifest->entries.begin(), manifest->entries.end(), [&](const ModrinthContentRecord& r) {
    return r.project_id == project_id && r.project_type == type;
  });
  // When the project's previous install used another file name, that old file is removed unless it
  // is not a regular file, the managed pack names it, or another entry in the same folder uses it.
  // A file with the same name needs no removal because publishing already replaced it.
  if (previous != manifest->entries.end() && previous->file_name != record.file_name) {
    fs::path old = *dir / fs::path(previous->file_name);
    // A file that the managed pack or another entry of this folder names is theirs too.
    auto managed = load_managed_mods_manifest(instances, profile.id);
    // If the pack manifest cannot be loaded, the old file is treated as the pack's and kept.
    bool pack_file = !managed || (*managed && std::any_of((*managed)->entries.begin(), (*managed)->entries.end(),
                                                          [&](const ManagedModRecord& r) {
                                                            return r.file_name == previous->file_name;
                                                          }));
    bool shared = std::any_of(manifest->entries.begin(), manifest->entries.end(), [&](const ModrinthContentRecord& r) {
      return !(r.project_id == project_id && r.project_type == type) &&
             (r.project_type == "shader") == (type == "shader") && r.file_name == previous->file_name;
    });
    if (!pack_file && !shared && is_regular_file_at(old)) ::unlink(old.c_str());
  }
  // The entry is replaced only after the file and its dependencies succeeded, and the manifest is
  // saved once with all of them.
  replace_entry(*manifest, record);
  if (auto s = save_modrinth_content_manifest(instances, *manifest); !s) return std::unexpected(std::move(s.error()));
  // A shaderpack is also selected for the profile, after the manifest is saved.
  if (type == "shader") {
    if (auto s = set_shader_pack(instances, profile.id, record.file_name); !s) {
      return std::unexpected(std::move(s.error()));
    }
  }
  return record;
}

Result<ModrinthContentRecord> install_modrinth_project(AppState& state, std::string_view profile_id,
                                                       std::string project_id, std::string slug, std::string title,
                                                       std::string type) {
  auto profile = find_profile(state, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  fs::path instances = state.paths.instances_dir;
  // Everything the worker needs is copied or moved into the lambda, so it refers neither to the
  // caller's arguments nor to state. The last argument is the sentence for an interrupted install.
  return wait_on_blocking_pool(
      [instances, profile = *profile, project_id = std::move(project_id), slug = std::move(slug),
       title = std::move(title), type = std::move(type)] {
        return run_modrinth_install(instances, profile, project_id, slug, title, type);
      },
      "Instalacja z Modrinth została przerwana");
}

}  // namespace orvane::mods
