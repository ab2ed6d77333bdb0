/*
 * Stores and checks an OptiFine installer that a player imported for an older profile. Each
 * profile keeps a JSON record under .orvane and the jar in its optifine folder, and both paths
 * come from profile_dir. load_optifine_import reads the record strictly and checks its fields.
 * validate_optifine_import then checks the profile, the record, and the file's size and SHA-1
 * against the record, and finally the jar's name and contents through check_optifine_installer. It
 * returns the installer path only when every step passes.
 */
#include "launcher/optifine_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json_fields.hpp"
#include "core/json_strict.hpp"
#include "core/text.hpp"
#include "core/zip.hpp"
#include "lib/profile_paths.hpp"
#include "mods/verified_download.hpp"

namespace orvane::launcher {

namespace {

// Each key's position is the index read_record uses into the matched fields, so reordering this
// array changes which field each name reads.
constexpr std::array<std::string_view, 7> kKeys{"profileId", "minecraftVersion", "fileName", "sha1",
                                                "size",      "enabled",          "importedAt"};

Result<OptiFineImport> read_record(const json::Value& v) {
  // record_fields matches the object against these keys. Each read below then requires its field
  // with its type: size as an unsigned 64-bit number and enabled as a boolean.
  auto f = json::record_fields(v, kKeys, {.expecting = "struct OptiFineImport"});
  if (!f) return std::unexpected(std::move(f.error()));
  const auto& s = *f;
  OptiFineImport r;
  ORVANE_TRY(json::read_required(v, s[0], "profileId", r.profile_id, json::as_string));
  ORVANE_TRY(json::read_required(v, s[1], "minecraftVersion", r.minecraft_version, json::as_string));
  ORVANE_TRY(json::read_required(v, s[2], "fileName", r.file_name, json::as_string));
  ORVANE_TRY(json::read_required(v, s[3], "sha1", r.sha1, json::as_string));
  ORVANE_TRY(json::read_required(v, s[4], "size", r.size, json::as_u64));
  ORVANE_TRY(json::read_required(v, s[5], "enabled", r.enabled, json::as_bool));
  ORVANE_TRY(json::read_required(v, s[6], "importedAt", r.imported_at, json::as_string));
  return r;
}

// True only for exactly 40 characters that text::hex_digit_value accepts as hex digits.
bool sha1_text(std::string_view s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (text::hex_digit_value(static_cast<unsigned char>(c)) < 0) return false;
  return true;
}

// stat follows symbolic links, so a link to a regular file counts as one; a missing path or a
// failing stat gives false.
bool regular_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// OptiFine import is offered only for these three exact version strings.
bool supported_version(std::string_view v) { return v == "1.8.8" || v == "1.8.9" || v == "1.12.2"; }

}  // namespace

Result<fs::path> optifine_import_path(const fs::path& instances, std::string_view profile_id) {
  auto dir = profile_dir(instances, profile_id);
  // An id that profile_dir rejects is passed on as the error unchanged.
  if (!dir) return dir;
  return *dir / ".orvane" / "optifine-import.json";
}

Result<fs::path> profile_optifine_dir(const fs::path& instances, std::string_view profile_id) {
  auto dir = profile_dir(instances, profile_id);
  if (!dir) return dir;
  return *dir / "optifine";
}

Result<std::string> file_name_utf8(const fs::path& path) {
  std::string name = path.filename().string();
  // The empty, "." and ".." cases cover paths with no real file name, such as one ending in a
  // separator.
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) {
    return fail("Nazwa pliku nie jest prawidłowym UTF-8");
  }
  return name;
}

Status check_optifine_installer(const fs::path& installer, std::string_view minecraft_version) {
  auto name = file_name_utf8(installer);
  if (!name) return std::unexpected(std::move(name.error()));
  // Both sides are lowered in ASCII, so for 1.8.9 a file named "OptiFine_1.8.9_HD_U_M5.jar"
  // matches through "optifine_1.8.9".
  std::string token = text::ascii_lower(fmt::format("optifine_{}", minecraft_version));
  if (text::ascii_lower(*name).find(token) == std::string::npos) {
    return fail(fmt::format("Nazwa pliku nie wskazuje na OptiFine dla Minecraft {}", minecraft_version));
  }
  // Opening and closing the file first gives an error with the system's reason when it cannot be
  // read, before the archive is opened.
  int fd = ::open(installer.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("cannot open {}: {}", installer.string(), std::strerror(errno)));
  ::close(fd);
  auto archive = zip::open(installer);
  if (!archive) return fail("Nieprawidłowy plik OptiFine JAR", archive.error());
  // At most 10000 entries are read, and the first one under optifine/, net/optifine/ or patch/ (in
  // any ASCII case) accepts the file.
  std::size_t n = std::min<std::size_t>(zip::count(*archive), 10000);
  for (std::size_t i = 0; i < n; ++i) {
    auto entry = zip::name(*archive, i);
    if (!entry) return std::unexpected(std::move(entry.error()));
    std::string lower = text::ascii_lower(*entry);
    if (lower.starts_with("optifine/") || lower.starts_with("net/optifine/") || lower.starts_with("patch/")) return {};
  }
  return fail("Plik nie wygląda jak oryginalny instalator OptiFine");
}

Result<std::optional<OptiFineImport>> load_optifine_import(const fs::path& instances, std::string_view profile_id) {
  auto path = optifine_import_path(instances, profile_id);
  if (!path) return std::unexpected(std::move(path.error()));
  struct stat st {};
  // Any stat failure, not only a missing file, reads as no record.
  if (::stat(path->c_str(), &st) != 0) return std::optional<OptiFineImport>{};
  auto bytes = files::read_file(*path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto doc = json::parse(*bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto record = read_record(*doc);
  if (!record) return std::unexpected(std::move(record.error()));
  // The file name must pass the mod file-name rules before it is joined to the optifine folder.
  if (auto s = mods::validate_mod_file_name(record->file_name); !s) return std::unexpected(std::move(s.error()));
  if (record->profile_id != profile_id) return fail("Manifest OptiFine ma nieprawidłowy identyfikator profilu");
  // The size must be from 1 up to kMaxModFileSize inclusive.
  if (!sha1_text(record->sha1) || record->size < 1 || record->size > mods::kMaxModFileSize) {
    return fail("Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku");
  }
  return std::optional<OptiFineImport>(std::move(*record));
}

Result<fs::path> validate_optifine_import(const fs::path& instances, const GameProfile& profile) {
  // Only Vanilla profiles on one of the supported versions can use an import.
  if (profile.loader != ProfileLoader::Vanilla || !supported_version(profile.minecraft_version)) {
    return fail("Ten profil nie korzysta z lokalnego OptiFine");
  }
  auto record = load_optifine_import(instances, profile.id);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) {
    return fail(fmt::format("Najpierw zaimportuj lokalny plik OptiFine dla Minecraft {}", profile.minecraft_version));
  }
  const OptiFineImport& r = **record;
  if (!r.enabled) return fail("Zaimportowany OptiFine jest wyłączony");
  // The record's version must equal the profile's exactly, so a record for 1.8.8 fails on a 1.8.9
  // profile.
  if (r.minecraft_version != profile.minecraft_version) {
    return fail(fmt::format("Zaimportowany OptiFine jest przeznaczony dla Minecraft {}, nie {}", r.minecraft_version,
                            profile.minecraft_version));
  }
  auto dir = profile_optifine_dir(instances, profile.id);
  if (!dir) return std::unexpected(std::move(dir.error()));
  fs::path installer = *dir / fs::path(r.file_name);
  if (!regular_file(installer)) return fail(fmt::format("Brakuje zaimportowanego pliku OptiFine: {}", installer.string()));
  auto digests = mods::hash_file_sha1_sha512(installer);
  if (!digests) return std::unexpected(std::move(digests.error()));
  // The size must match exactly, while the SHA-1 text is compared ignoring ASCII case, so records
  // in upper- or lower-case hex both match.
  if (digests->size != r.size || !text::iequals_ascii(digests->sha1, r.sha1)) {
    return fail("Zaimportowany plik OptiFine został zmieniony; usuń go i zaimportuj ponownie");
  }
  // The name and content check runs last, on a file already known to be the recorded one.
  if (auto s = check_optifine_installer(installer, profile.minecraft_version); !s) return std::unexpected(std::move(s.error()));
  return installer;
}

}  // namespace orvane::launcher
