/*
 * Reads Modrinth v2 version answers into ModrinthVersion, ModrinthFile and ModrinthDependency with
 * the strict record reader, fetches them over an http::Session, and picks versions and files to
 * install. Every request goes through get_modrinth_json, which maps each kind of failure onto one
 * of the caller's ModrinthApiTexts sentences and attaches the cause. get_modrinth then runs a
 * reader over the parsed body. managed_record_of turns a chosen file into a download record only
 * after its name, address, size and SHA-1 pass their checks.
 */
#include "mods/modrinth.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "mods/verified_download.hpp"

namespace orvane::mods {

namespace {

// Cap on the body of any answer, 64 MiB (67,108,864 bytes), passed to every send; a larger body
// fails as too_large and is reported with the bad_body text.
constexpr std::uint64_t kMaxAnswerBytes = 64ull * 1024 * 1024;

// The index given to each required, defaulted or optional call below is a position in these
// arrays, so moving a key means renumbering the calls that read it.
constexpr std::array<std::string_view, 5> kFileKeys{"url", "filename", "size", "primary", "hashes"};
constexpr std::array<std::string_view, 3> kDependencyKeys{"version_id", "project_id", "dependency_type"};
constexpr std::array<std::string_view, 6> kVersionKeys{"id",    "project_id",  "version_number",
                                                       "version_type", "files", "dependencies"};

// Every member of the hashes object must be a string, and the first non-string member fails the
// whole file. Keys are stored as given, so the later lookups of "sha1" and "sha512" are
// case-sensitive.
Result<std::map<std::string, std::string>> read_hashes(const json::Value& v) {
  auto members = json::map_members(v);
  if (!members) return std::unexpected(std::move(members.error()));
  std::map<std::string, std::string> out;
  for (const auto& m : *members) {
    auto s = json::as_string(m.value);
    if (!s) return std::unexpected(std::move(s.error()));
    out[m.key] = std::move(*s);
  }
  return out;
}

Result<ModrinthFile> read_file(const json::Value& v) {
  auto f = json::record_of(v, kFileKeys, "struct ModrinthFile");
  if (!f) return std::unexpected(std::move(f.error()));
  ModrinthFile r;
  ORVANE_TRY(f->required(0, r.url, json::as_string));
  ORVANE_TRY(f->required(1, r.filename, json::as_string));
  // Size is read as an unsigned 64-bit number; managed_record_of later bounds it.
  ORVANE_TRY(f->required(2, r.size, json::as_u64));
  ORVANE_TRY(f->defaulted(3, r.primary, json::as_bool));
  ORVANE_TRY(f->defaulted(4, r.hashes, read_hashes));
  return r;
}

Result<ModrinthDependency> read_dependency(const json::Value& v) {
  auto f = json::record_of(v, kDependencyKeys, "struct ModrinthDependency");
  if (!f) return std::unexpected(std::move(f.error()));
  ModrinthDependency r;
  // A dependency may name a version, a project, both or neither; install_required_dependencies
  // skips one that names neither.
  ORVANE_TRY(f->optional(0, r.version_id, json::as_string));
  ORVANE_TRY(f->optional(1, r.project_id, json::as_string));
  ORVANE_TRY(f->required(2, r.dependency_type, json::as_string));
  return r;
}

}  // namespace

std::string modrinth_api_base() { return fmt::format("https://{}/v2", kModrinthApiHost); }

// id and version_number are required; the other four keys are read with defaulted.
Result<ModrinthVersion> read_modrinth_version(const json::Value& v) {
  auto f = json::record_of(v, kVersionKeys, "struct ModrinthVersion");
  if (!f) return std::unexpected(std::move(f.error()));
  ModrinthVersion r;
  ORVANE_TRY(f->required(0, r.id, json::as_string));
  ORVANE_TRY(f->defaulted(1, r.project_id, json::as_string));
  ORVANE_TRY(f->required(2, r.version_number, json::as_string));
  ORVANE_TRY(f->defaulted(3, r.version_type, json::as_string));
  ORVANE_TRY(f->defaulted(4, r.files, json::list_of<ModrinthFile>(read_file)));
  ORVANE_TRY(f->defaulted(5, r.dependencies, json::list_of<ModrinthDependency>(read_dependency)));
  return r;
}

Result<std::vector<ModrinthVersion>> read_modrinth_versions(const json::Value& v) {
  return json::read_list<ModrinthVersion>(v, read_modrinth_version);
}

// Every character is checked even after a failure, which gives the same result either way.
// Example: "AANN-x_9" passes, "a/b" fails on the slash, and an empty or 65-character id fails on
// length. fetch_modrinth_version relies on this check before it puts an id into a URL path.
Status validate_modrinth_id(std::string_view id) {
  bool ok = !id.empty() && id.size() <= 64;
  for (char c : id) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    ok = ok && allowed;
  }
  if (!ok) return fail("Nieprawidłowy identyfikator projektu Modrinth");
  return {};
}

// Example: "fabric" gives ["fabric"], which form_encode then escapes for the query string.
std::string json_string_list(std::string_view item) {
  return nlohmann::json::array({std::string(item)}).dump();
}

// The checks run in this order. A transport failure that carries an error status is refused. A
// body over kMaxAnswerBytes is bad_body. A broken body uses body_failed when that text is set.
// Anything else is no_answer.
Result<json::Value> get_modrinth_json(http::Session& client, const std::string& url, const ModrinthApiTexts& texts) {
  auto r = client.send(http::get(url), kMaxAnswerBytes);
  if (!r) {
    const auto& f = r.error();
    if (http::error_status(f.status)) return fail(std::string(texts.refused), f.to_error());
    // A body that failed to arrive (cut off, timed out) is no answer unless the call says
    // otherwise; one that arrived too large is an invalid one.
    if (f.kind == http::FailureKind::too_large) return fail(std::string(texts.bad_body), f.to_error());
    const bool body_failed = f.kind == http::FailureKind::broken_body && !texts.body_failed.empty();
    return fail(std::string(body_failed ? texts.body_failed : texts.no_answer), f.to_error());
  }
  // A response that arrived with an error status is refused, with the status as the cause, before
  // its body is parsed.
  if (http::error_status(r->status)) return fail(std::string(texts.refused), http::status_error(*r));
  // An unparsable body is bad_body, with the parser's error as the cause.
  auto doc = json::parse(r->body);
  if (!doc) return fail(std::string(texts.bad_body), doc.error());
  return std::move(*doc);
}

namespace {

// A JSON answer read by `read`; a body it refuses is `bad_body`.
template <class Read>
auto get_modrinth(http::Session& client, const std::string& url, const ModrinthApiTexts& texts, Read read)
    -> decltype(read(std::declval<const json::Value&>())) {
  // Transport and status errors pass through with their own texts; only a reader's refusal is
  // reworded as bad_body.
  auto doc = get_modrinth_json(client, url, texts);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto value = read(*doc);
  if (!value) return fail(std::string(texts.bad_body), value.error());
  return value;
}

}  // namespace

Result<std::vector<ModrinthVersion>> get_modrinth_versions(http::Session& client, const std::string& url,
                                                           const ModrinthApiTexts& texts) {
  return get_modrinth(client, url, texts, read_modrinth_versions);
}

// Takes the list by value so the chosen version can be moved out. The answer's own order decides:
// the first release wins, and with no release the first entry of any type is returned.
std::optional<ModrinthVersion> pick_release(std::vector<ModrinthVersion> versions) {
  if (versions.empty()) return std::nullopt;
  for (auto& v : versions) {
    if (v.version_type == "release") return std::move(v);
  }
  return std::move(versions.front());
}

Result<ModrinthVersion> resolve_pack_version(http::Session& client, std::string_view project_id,
                                             std::string_view minecraft_version) {
  // Example: project P and Minecraft 1.20.1 give base/project/P/version? followed by
  // loaders=["fabric"] and game_versions=["1.20.1"], form-encoded.
  std::string url = fmt::format("{}/project/{}/version?{}", modrinth_api_base(), project_id,
                                http::form_encode({{"loaders", json_string_list("fabric")},
                                                   {"game_versions", json_string_list(minecraft_version)}}));
  // body_failed is left empty here, so a broken body is reported with the no_answer text.
  auto versions = get_modrinth_versions(client, url,
                                        {"Modrinth nie odpowiada", "Modrinth odrzucił zapytanie o wersję moda",
                                         "Modrinth zwrócił nieprawidłowe dane wersji"});
  if (!versions) return std::unexpected(std::move(versions.error()));
  auto picked = pick_release(std::move(*versions));
  if (!picked) return fail(fmt::format("Brak wersji dla Minecraft {}", minecraft_version));
  return std::move(*picked);
}

Result<ModrinthVersion> fetch_modrinth_version(http::Session& client, std::string_view version_id,
                                               const ModrinthApiTexts& texts) {
  // The id is checked first so it cannot add segments or a query to the path.
  if (auto s = validate_modrinth_id(version_id); !s) return std::unexpected(std::move(s.error()));
  return get_modrinth(client, fmt::format("{}/version/{}", modrinth_api_base(), version_id), texts,
                      read_modrinth_version);
}

std::optional<ModrinthDependency> find_required_dependency(const std::vector<ModrinthDependency>& deps,
                                                           std::string_view project_id) {
  for (const auto& d : deps) {
    // A dependency without a project_id never matches, even if its version belongs to the project.
    if (d.dependency_type == "required" && d.project_id && *d.project_id == project_id) return d;
  }
  return std::nullopt;
}

const ModrinthFile* choose_content_file(const ModrinthVersion& version, std::string_view extension) {
  // The name is lowercased before the comparison, so the extension must be passed in lowercase:
  // "Pack.ZIP" fits ".zip". Names shorter than four bytes never fit.
  auto fits = [&](const ModrinthFile& f) {
    return f.filename.size() >= 4 && text::ascii_lower(f.filename).ends_with(extension);
  };
  // Two passes: a primary file with the extension wins over an earlier non-primary one.
  for (const auto& f : version.files)
    if (f.primary && fits(f)) return &f;
  for (const auto& f : version.files)
    if (fits(f)) return &f;
  return nullptr;
}

Result<ManagedModRecord> managed_record_of(const ModrinthVersion& version, const ModrinthFile& file,
                                           std::string_view bad_size) {
  // The checks run in the order name, download URL, size, SHA-1, and the first failure is
  // returned.
  if (auto s = validate_mod_file_name(file.filename); !s) return std::unexpected(std::move(s.error()));
  if (auto s = check_managed_download_url(file.url); !s) return std::unexpected(std::move(s.error()));
  // Size must be 1 to kMaxModFileSize inclusive; zero fails.
  if (file.size < 1 || file.size > kMaxModFileSize) return fail(std::string(bad_size));
  auto sha1 = file.hashes.find("sha1");
  // SHA-1 must be present as 40 hex digits; it is stored lowercased.
  if (sha1 == file.hashes.end() || !is_hex_digits(sha1->second, 40)) return fail("Modrinth nie podał prawidłowego SHA-1");
  ManagedModRecord r;
  r.version_id = version.id;
  r.version_number = version.version_number;
  r.file_name = file.filename;
  r.download_url = file.url;
  r.sha1 = text::ascii_lower(sha1->second);
  // SHA-512 is optional: a missing or malformed value leaves r.sha512 as initialized and does not
  // fail.
  if (auto sha512 = file.hashes.find("sha512"); sha512 != file.hashes.end() && is_hex_digits(sha512->second, 128)) {
    r.sha512 = text::ascii_lower(sha512->second);
  }
  r.size = file.size;
  // Fresh records are never required and start enabled; slug, name and project_id are left for the
  // caller.
  r.required = false;
  r.enabled = true;
  return r;
}

}  // namespace orvane::mods
