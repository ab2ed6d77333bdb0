/*
 * Chooses the Java program a profile runs with. With managed Java off, that is the player's
 * configured path for the profile's Java major. Otherwise it is a Mojang runtime component found
 * under the game tree, or downloaded first when absent. The download takes the first entry for the
 * platform and component from Mojang's index, fetches its file manifest and places each file,
 * checking it by size and SHA-1 and keeping files that already match. A .version marker is removed
 * before the walk and written after it, and find_runtime_java trusts only a runtime whose marker
 * exists, so an interrupted walk is simply redone and completed later.
 */
#include "launcher/java_runtime.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/http.hpp"
#include "core/text.hpp"
#include "kestrun/endpoints.hpp"
#include "kestrun/paths.hpp"
#include "kestrun/platform.hpp"
#include "launcher/checked_download.hpp"
#include "launcher/java_test.hpp"
#include "launcher/version_resolution.hpp"
#include "lib/profile_paths.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string platform_key() { return kestrun::java_runtime_platform(); }

bool is_file(const fs::path& p) {
  std::error_code ec;
  // The error_code overload turns a failed check into "not a file" instead of throwing.
  return fs::is_regular_file(p, ec);
}

Error fs_error(const fs::path& path, const std::error_code& ec) {
  return Error(fmt::format("{}: {}", path.string(), ec.message()));
}

// A manifest key is placed below the runtime folder only when every part is a plain name;
// "./x" is refused too, though the platform's path rules would drop the dot.
bool is_safe_runtime_key(std::string_view key) {
  // A key that escapes the folder, or has no parts at all, is refused.
  if (!kestrun::stays_inside(key) || kestrun::path_parts(key).empty()) return false;
  const auto first_end = key.find_first_of("/\\");
  return key.substr(0, first_end) != ".";
}

// GET of a JSON document with the three failure sentences of its kind.
Result<json> get_json(http::Session& session, const std::string& url, const char* no_answer, const char* rejected,
                      const char* invalid) {
  auto answer = session.send(http::get(url));
  if (!answer) return fail(no_answer, answer.error().to_error());
  if (http::error_status(answer->status)) return fail(rejected, http::status_error(*answer));
  // Parsing without exceptions marks a malformed body as discarded, which is reported as invalid
  // instead of throwing.
  json doc = json::parse(answer->body, nullptr, false);
  if (doc.is_discarded()) return fail(invalid);
  return doc;
}

struct RawDownload {
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
};

Result<RawDownload> read_raw(const json& entry) {
  // Each key is checked with contains before indexing, because operator[] on a const json with a
  // missing key is undefined behaviour in nlohmann.
  const json* downloads = entry.contains("downloads") ? &entry["downloads"] : nullptr;
  if (downloads == nullptr || !downloads->is_object() || !downloads->contains("raw"))
    return fail("Plik runtime nie ma oficjalnego źródła raw");
  const json& raw = (*downloads)["raw"];
  if (!raw.is_object() || !raw.contains("url") || !raw["url"].is_string()) return fail("Plik runtime nie ma adresu pobierania");
  if (!raw.contains("sha1") || !raw["sha1"].is_string()) return fail("Plik runtime nie ma sumy SHA-1");
  // is_number_unsigned refuses negative and fractional sizes before get<uint64_t>.
  if (!raw.contains("size") || !raw["size"].is_number_unsigned()) return fail("Plik runtime nie ma rozmiaru");
  return RawDownload{raw["url"].get<std::string>(), raw["sha1"].get<std::string>(), raw["size"].get<std::uint64_t>()};
}

const CheckedDownloadTexts& runtime_texts() {
  // Built once on first call and shared by every file download of every walk.
  static const CheckedDownloadTexts texts{
      .no_answer = "Serwer plików Mojang nie odpowiada",
      .rejected = "Serwer Mojang odrzucił pobieranie pliku Javy",
      .wrong_length = "Serwer Mojang podał nieprawidłowy rozmiar pliku Javy",
      .too_large = "Pobrany plik Javy jest większy niż w manifeście",
      .mismatch = "Suma kontrolna pliku Javy nie zgadza się z manifestem Mojang",
      .replace_failed = {},
      .publish_failed = {},
  };
  return texts;
}

Status place_file(http::Session& files_session, const std::string& key, const json& entry, const fs::path& target,
                  files::StaleTemps& stale) {
  auto raw = read_raw(entry);
  if (!raw) return std::unexpected(raw.error());
  // Mojang marks bin/java and the shared libraries so; without the bit Java cannot start.
  const bool executable = entry.contains("executable") && entry["executable"].is_boolean() && entry["executable"].get<bool>();
  // The mode is applied to a freshly downloaded file.
  const mode_t mode = executable ? 0755 : 0644;

  // An error while reading an existing file stops this file, rather than overwriting it blindly.
  auto intact = file_matches(target, raw->size, raw->sha1);
  if (!intact) return std::unexpected(intact.error());
  if (*intact) {
    // An intact file is not downloaded again, but the executable bit is still set, so a file that
    // lost it becomes runnable.
    if (executable && ::chmod(target.c_str(), 0755) != 0)
      return fail(fmt::format("{}: {}", target.string(), std::strerror(errno)));
    return {};
  }

  // Invoked at once, so every folder or download failure is wrapped with the one "could not
  // download <key>" message below.
  auto in_folder = [&]() -> Status {
    if (!target.has_parent_path()) return fail("Plik runtime nie ma katalogu nadrzędnego");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(fs_error(target.parent_path(), ec));
    CheckedDownload file{raw->url, target, raw->size, raw->sha1, mode};
    // The shared stale list lets each folder be searched for leftover temporaries only once per
    // walk.
    return download_checked(files_session, file, runtime_texts(), &stale);
  }();
  if (!in_folder) return fail(fmt::format("Nie udało się pobrać {}", key), in_folder.error());
  return {};
}

Status walk_manifest(const fs::path& root, const std::string& component) {
  const std::string platform = platform_key();
  // Index and manifests: a whole answer within 180 s. Files: each silent read at most 30 s,
  // so a large library on a slow line still arrives.
  http::Session session(http::HttpClient::java_runtime());
  http::HttpClient files_client = http::HttpClient::java_runtime();
  files_client.stall_timeout = std::chrono::seconds(30);
  files_client.stream_reads_timed_alone = true;
  http::Session files_session(files_client);

  const std::string index_url = std::string(kestrun::endpoints::kLauncherMeta) + std::string(kJavaRuntimeIndexPath);
  auto index = get_json(session, index_url, "Serwer manifestu Javy Mojang nie odpowiada", "Serwer Mojang odrzucił manifest Javy",
                        "Manifest Javy Mojang jest nieprawidłowy");
  if (!index) return std::unexpected(index.error());
  const json* entries = nullptr;
  // Checked step by step before indexing; an unknown platform or component means Mojang has no
  // runtime here.
  if (index->is_object() && index->contains(platform) && (*index)[platform].is_object() &&
      (*index)[platform].contains(component))
    entries = &(*index)[platform][component];
  if (entries == nullptr || !entries->is_array() || entries->empty())
    return fail(fmt::format("Mojang nie udostępnia runtime {} dla {}", component, platform));
  // Only the first entry of the list is used.
  const json& first = (*entries)[0];
  if (!first.is_object() || !first.contains("manifest") || !first["manifest"].is_object() ||
      !first["manifest"].contains("url") || !first["manifest"]["url"].is_string())
    return fail("Manifest Javy nie zawiera adresu paczki");
  const std::string manifest_url = first["manifest"]["url"].get<std::string>();
  // A missing version name leaves the marker with empty contents; it is still written, and only
  // its presence counts.
  std::string version_name;
  if (first.contains("version") && first["version"].is_object() && first["version"].contains("name") &&
      first["version"]["name"].is_string())
    version_name = first["version"]["name"].get<std::string>();

  auto manifest = get_json(session, manifest_url, "Serwer plików Javy Mojang nie odpowiada",
                           "Serwer Mojang odrzucił manifest plików Javy", "Manifest plików Javy jest nieprawidłowy");
  if (!manifest) return std::unexpected(manifest.error());
  if (!manifest->is_object() || !manifest->contains("files") || !(*manifest)["files"].is_object())
    return fail("Manifest Javy nie zawiera listy plików");

  const fs::path home = runtime_home(root, component);
  // The files live one level below home, in the component's name, matching where find_runtime_java
  // looks.
  const fs::path files_dir = home / component;
  const fs::path marker = home / ".version";
  std::error_code ec;
  // The marker goes first: a walk cut short must not look complete.
  fs::remove(marker, ec);
  if (ec) return std::unexpected(fs_error(marker, ec));

  // Each folder is listed for temporaries of a killed earlier walk once, not once per file.
  files::StaleTemps stale;
  // nlohmann's object keeps its keys sorted byte-wise: the walk order.
  for (const auto& [key, entry] : (*manifest)["files"].items()) {
    // Two separate guards: the key's shape is checked first, then join_inside must produce a path
    // inside files_dir.
    if (!is_safe_runtime_key(key)) return fail(fmt::format("Manifest Javy zawiera niebezpieczną ścieżkę: {}", key));
    auto target = kestrun::join_inside(files_dir, key);
    if (!target) return fail(fmt::format("Manifest Javy zawiera niebezpieczną ścieżkę: {}", key));
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
      return fail(fmt::format("Manifest Javy zawiera nieznany typ pliku: {}", key));
    const std::string type = entry["type"].get<std::string>();
    if (type == "directory") {
      fs::create_directories(*target, ec);
      if (ec) return std::unexpected(fs_error(*target, ec));
    } else if (type == "link") {
      // Links are not created.
    } else if (type == "file") {
      // The first failing file ends the walk with the marker still absent; files already placed
      // stay and later pass file_matches.
      if (auto placed = place_file(files_session, key, entry, *target, stale); !placed) return placed;
    } else {
      return fail(fmt::format("Manifest Javy zawiera nieznany typ pliku: {}", key));
    }
  }

  // A manifest with only links may have created nothing, so home is made before the marker is
  // written into it.
  fs::create_directories(home, ec);
  if (ec) return std::unexpected(fs_error(home, ec));
  // Written atomically and last; only now does find_runtime_java accept this runtime.
  if (auto written = files::write_file_atomic(marker, version_name); !written) return written;
  return {};
}

Result<fs::path> player_java(const GameProfile& profile, const LauncherSettings& settings) {
  const auto found = settings.custom_java_paths.find(profile.required_java_major);
  // A blank or whitespace-only path counts as not set.
  if (found == settings.custom_java_paths.end() || text::trim(found->second).empty())
    return fail(fmt::format("Wskaż plik java dla Javy {}", profile.required_java_major));
  const fs::path path(found->second);
  if (!is_file(path)) return fail(fmt::format("Nie znaleziono pliku Javy: {}", found->second));
  if (!is_java_program_name(path)) return fail("Wskaż plik java");
  return prefer_javaw(path);
}

}  // namespace

std::string fallback_runtime_component(std::uint8_t java_major, std::string_view minecraft_version) {
  // Under Java 9 gives jre-legacy; 18 and up gives delta. For 9–17 the Minecraft version decides:
  // Java 17 with "1.18.2" gives beta, with "1.19" gives gamma.
  if (java_major < 9) return "jre-legacy";
  if (java_major >= 18) return "java-runtime-delta";
  return compare_versions(minecraft_version, "1.19") < 0 ? "java-runtime-beta" : "java-runtime-gamma";
}

std::string choose_runtime_component(const fs::path& root, const GameProfile& profile) {
  auto doc = resolve_version_json(root, profile.minecraft_version);
  // Any failure here only means the Java major decides.
  if (doc && doc->java_version && kestrun::is_plain_file_name(doc->java_version->component))
    return doc->java_version->component;
  return fallback_runtime_component(profile.required_java_major, profile.minecraft_version);
}

fs::path runtime_home(const fs::path& root, std::string_view component) {
  // For example root/runtime/java-runtime-gamma/<platform key>.
  return root / "runtime" / std::string(component) / platform_key();
}

std::optional<fs::path> find_runtime_java(std::string_view component, const fs::path& root) {
  const fs::path home = runtime_home(root, component);
  // Without the marker the runtime counts as incomplete, even if a java binary exists.
  if (!is_file(home / ".version")) return std::nullopt;
  const fs::path r = home / std::string(component);
  // Three layouts are tried in order and the first existing program wins; the last covers a macOS
  // bundle.
  for (const fs::path& candidate : {r / "bin" / "java", r / "bin" / "java.exe", r / "jre.bundle" / "Contents" / "Home" / "bin" / "java"})
    if (is_file(candidate)) return candidate;
  return std::nullopt;
}

fs::path prefer_javaw(const fs::path& java) {
  const std::string name = java.filename().native();
  // The comparison ignores ASCII case, so "JAVA.EXE" qualifies; any other name, or one that is not
  // valid UTF-8, is returned as it is.
  if (!text::is_valid_utf8(name) || !text::iequals_ascii(name, "java.exe")) return java;
  const fs::path sibling = java.parent_path() / "javaw.exe";
  return is_file(sibling) ? sibling : java;
}

Status install_java_runtime(const fs::path& root, const std::string& component) { return walk_manifest(root, component); }

Result<fs::path> ensure_java_runtime(const LauncherPaths& paths, const GameProfile& profile, const LauncherSettings& settings) {
  // With managed Java off nothing is downloaded; only the player's configured path is used.
  if (!settings.managed_java) return player_java(profile, settings);
  const fs::path& root = paths.minecraft_dir;
  const std::string component = choose_runtime_component(root, profile);
  // Fast path when the runtime is already complete; otherwise install, then look again.
  if (auto java = find_runtime_java(component, root)) return prefer_javaw(*java);
  if (auto installed = install_java_runtime(root, component); !installed)
    return fail(fmt::format("Nie udało się pobrać oficjalnego runtime {}", component), installed.error());
  if (auto java = find_runtime_java(component, root)) return prefer_javaw(*java);
  // Reached when the walk finished but none of the three program locations exists.
  return fail(fmt::format("Runtime {} nie zawiera pliku Java", component));
}

}  // namespace orvane::launcher
