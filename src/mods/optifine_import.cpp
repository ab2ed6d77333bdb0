/*
 * Verifies an OptiFine installer imported into a Vanilla profile before that installer is used.
 * read_record strictly parses the import record, and load_optifine_import checks it against the
 * profile. validate_optifine_import then requires a supported profile and an enabled record for
 * the same Minecraft version. It also requires the installer file in the profile's optifine
 * folder, with the recorded size and SHA-1, and finally applies check_optifine_installer's name
 * and archive checks. Both path helpers build on profile_dir and pass its error on unchanged.
 */
#include "mods/optifine_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json_strict.hpp"
#include "core/text.hpp"
#include "core/zip.hpp"
#include "lib/profile_paths.hpp"
#include "mods/verified_download.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

namespace {

// Only Vanilla profiles on 1.8.8, 1.8.9 or 1.12.2 qualify. Any other loader or version is refused
// before the record is read.
bool supports_import(const GameProfile& profile) {
  const std::string& v = profile.minecraft_version;
  return profile.loader == ProfileLoader::Vanilla && (v == "1.8.8" || v == "1.8.9" || v == "1.12.2");
}

// Requires exactly 40 characters, each accepted by hex_digit_value. The unsigned char cast keeps
// bytes above 127 from reaching it as negative values.
bool is_hex40(std::string_view s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (text::hex_digit_value(static_cast<unsigned char>(c)) < 0) return false;
  return true;
}

// The record must hold exactly these seven keys. record_fields gives a null pointer for an absent
// one, and the loop reports the first missing key in key order, positioned at the record's end.
// Types are then checked field by field: four strings, an unsigned size, a bool, and a string
// timestamp.
Result<OptiFineImport> read_record(std::string_view bytes) {
  auto doc = json::parse(bytes);
  if (!doc) return std::unexpected(doc.error());
  static constexpr std::array<std::string_view, 7> keys = {"profileId", "minecraftVersion", "fileName", "sha1",
                                                           "size",      "enabled",          "importedAt"};
  auto fields = json::record_fields(*doc, keys,
                                    {"struct OptiFineImport", true, "struct OptiFineImport with 7 elements", 7});
  if (!fields) return std::unexpected(fields.error());
  for (std::size_t i = 0; i < keys.size(); ++i)
    if ((*fields)[i] == nullptr) return std::unexpected(json::missing_field(keys[i], json::record_end(*doc)));
  OptiFineImport r;
  auto text_field = [&](std::size_t i, std::string& out) -> Status {
    auto v = json::as_string(*(*fields)[i]);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
  // Indices 0 to 3 match the first four keys. Each pair carries a pointer, so text_field writes
  // straight into r.
  for (auto [i, out] : {std::pair{0, &r.profile_id}, {1, &r.minecraft_version}, {2, &r.file_name}, {3, &r.sha1}})
    if (auto s = text_field(i, *out); !s) return std::unexpected(s.error());
  auto size = json::as_u64(*(*fields)[4]);
  if (!size) return std::unexpected(size.error());
  r.size = *size;
  auto enabled = json::as_bool(*(*fields)[5]);
  if (!enabled) return std::unexpected(enabled.error());
  r.enabled = *enabled;
  if (auto s = text_field(6, r.imported_at); !s) return std::unexpected(s.error());
  return r;
}

}  // namespace

Result<fs::path> optifine_import_path(const fs::path& instances, std::string_view profile_id) {
  auto dir = profile_dir(instances, profile_id);
  if (!dir) return dir;
  return *dir / ".orvane" / "optifine-import.json";
}

Result<fs::path> profile_optifine_dir(const fs::path& instances, std::string_view profile_id) {
  auto dir = profile_dir(instances, profile_id);
  if (!dir) return dir;
  return *dir / "optifine";
}

// Trailing slashes are stripped first, so "a/b//" yields "b". A lone "/" is kept, its file name is
// empty, and the call fails. The check is on the raw bytes of the native name.
Result<std::string> file_name_utf8(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string name = fs::path(text).filename().native();
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name))
    return fail("Nazwa pliku nie jest prawidłowym UTF-8");
  return name;
}

// Name check example: for version 1.8.9 the lowercased file name must contain "optifine_1.8.9".
// The open and close only test readability, so a permission problem is reported with the system's
// message before the ZIP reader runs.
Status check_optifine_installer(const fs::path& installer, std::string_view minecraft_version) {
  auto name = file_name_utf8(installer);
  if (!name) return std::unexpected(name.error());
  const std::string token = text::ascii_lower("optifine_" + std::string(minecraft_version));
  if (text::ascii_lower(*name).find(token) == std::string::npos)
    return fail(fmt::format("Nazwa pliku nie wskazuje na OptiFine dla Minecraft {}", minecraft_version));

  const int fd = ::open(installer.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("{}: {}", installer.string(), std::strerror(errno)));
  ::close(fd);
  auto archive = zip::open(installer);
  if (!archive) return fail("Nieprawidłowy plik OptiFine JAR", archive.error());

  // At most kMaxOptiFineEntriesExamined entries are looked at, so a marker entry beyond that point
  // is not found. Each entry must pass open_check before its name is read, so a damaged entry
  // ahead of the first marker fails the whole check.
  const std::size_t n = std::min(zip::count(*archive), kMaxOptiFineEntriesExamined);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto opened = zip::open_check(*archive, i); !opened) return opened;
    auto entry = zip::name(*archive, i);
    if (!entry) return std::unexpected(entry.error());
    const std::string lower = text::ascii_lower(*entry);
    if (lower.starts_with("optifine/") || lower.starts_with("net/optifine/") || lower.starts_with("patch/")) return {};
  }
  return fail("Plik nie wygląda jak oryginalny instalator OptiFine");
}

// Any stat failure counts as no import and yields an empty optional, not an error. A record that
// exists must name a valid mod file, carry the requested profile id, have a 40-hex-digit SHA-1,
// and have a size from 1 to kMaxOptiFineSize.
Result<std::optional<OptiFineImport>> load_optifine_import(const fs::path& instances, std::string_view profile_id) {
  auto path = optifine_import_path(instances, profile_id);
  if (!path) return std::unexpected(path.error());
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0) return std::optional<OptiFineImport>{};
  auto bytes = files::read_file(*path);
  if (!bytes) return std::unexpected(bytes.error());
  auto record = read_record(*bytes);
  if (!record) return std::unexpected(record.error());
  if (auto name = validate_mod_file_name(record->file_name); !name) return std::unexpected(name.error());
  if (record->profile_id != profile_id) return fail("Manifest OptiFine ma nieprawidłowy identyfikator profilu");
  if (!is_hex40(record->sha1) || record->size < 1 || record->size > kMaxOptiFineSize)
    return fail("Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku");
  return std::optional<OptiFineImport>(std::move(*record));
}

// Checks run cheapest first: record fields, then the file's presence, then hashing the whole file,
// then opening it as an archive.
Result<fs::path> validate_optifine_import(const fs::path& instances, const GameProfile& profile) {
  if (!supports_import(profile)) return fail("Ten profil nie korzysta z lokalnego OptiFine");
  auto record = load_optifine_import(instances, profile.id);
  if (!record) return std::unexpected(record.error());
  if (!*record) return fail(fmt::format("Najpierw zaimportuj lokalny plik OptiFine dla Minecraft {}", profile.minecraft_version));
  const OptiFineImport& r = **record;
  if (!r.enabled) return fail("Zaimportowany OptiFine jest wyłączony");
  if (r.minecraft_version != profile.minecraft_version)
    return fail(fmt::format("Zaimportowany OptiFine jest przeznaczony dla Minecraft {}, nie {}", r.minecraft_version,
                            profile.minecraft_version));
  auto dir = profile_optifine_dir(instances, profile.id);
  if (!dir) return std::unexpected(dir.error());
  const fs::path installer = *dir / r.file_name;
  std::error_code ec;
  // The error code is absorbed, so a path that cannot be inspected is reported the same way as a
  // missing file.
  if (!fs::is_regular_file(installer, ec)) return fail(fmt::format("Brakuje zaimportowanego pliku OptiFine: {}", installer.string()));
  auto digests = hash_file_sha1_sha512(installer);
  if (!digests) return std::unexpected(digests.error());
  // Size and SHA-1 must both match the record, and the SHA-1 is compared without regard to letter
  // case. A file replaced after import therefore fails even under the same name.
  if (digests->size != r.size || !text::iequals_ascii(digests->sha1, r.sha1))
    return fail("Zaimportowany plik OptiFine został zmieniony; usuń go i zaimportuj ponownie");
  if (auto checked = check_optifine_installer(installer, profile.minecraft_version); !checked) return std::unexpected(checked.error());
  return installer;
}

}  // namespace orvane::mods
