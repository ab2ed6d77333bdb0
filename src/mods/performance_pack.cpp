/*
 * Brings a Fabric profile's mods folder in line with a fixed catalogue of Modrinth projects, plus
 * the community's own mods when the game version is kPackOwnModsVersion.
 * install_performance_pack_with loads the previous managed manifest, resolves one Modrinth version
 * per catalogue row (Iris first, with the Sodium it requires), and turns each into a record with
 * pick_pack_file. It then puts each verified jar in either the mods or the disabled folder through
 * place_file and drops the file of the older managed version. Every step adds to one
 * PackInstallReport. The manifest is written last, so any failure before that leaves the old
 * manifest in place.
 */
#include "mods/performance_pack.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "lib/profile_paths.hpp"
#include "mods/verified_download.hpp"
#include "orvane/build_config.hpp"

namespace orvane::mods {

namespace {

// Rows are handled in this order. Only the first row is required, so its failure aborts the
// install; any other row that fails is skipped with a report message. project_id is the key used
// to match previous manifest entries and pre-resolved records.
constexpr std::array<PackCatalogueEntry, 14> kCatalogue{{
    {"fabric-api", "Fabric API", "P7dR8mSH", true},
    {"sodium", "Sodium", "AANobbMI", false},
    {"lithium", "Lithium", "gvQqBUqZ", false},
    {"ferrite-core", "FerriteCore", "uXXizFIs", false},
    {"immediatelyfast", "ImmediatelyFast", "5ZwdcRci", false},
    {"entityculling", "Entity Culling", "NNAgCjsB", false},
    {"mod-menu", "Mod Menu", "mOgUt4GM", false},
    {"dynamic-fps", "Dynamic FPS", "LQ3K71Q1", false},
    {"togglesprint", "Toggle Sprint", "gQ6IIk5e", false},
    {"perspective", "Perspective", "6CTGnrNg", false},
    {"crash-assistant", "Crash Assistant", "ix1qq8Ux", false},
    {"iris", "Iris Shaders", "YL57xq9U", false},
    {"vulkanmod", "VulkanMod (tryb alternatywny)", "JYQhtZtO", false},
    {"modernfix", "ModernFix", "nmDcB62a", false},
}};

// Reason given in the report for each own mod whose digests the build lacks.
constexpr std::string_view kNoOwnDigests = "ta kompilacja nie zawiera sum kontrolnych modów społeczności";

// Linear search that returns the first row with this slug, or nullptr when no row has it.
const PackCatalogueEntry* find_row(std::span<const PackCatalogueEntry> catalogue, std::string_view slug) {
  for (const auto& row : catalogue)
    if (row.slug == slug) return &row;
  return nullptr;
}

// Keeps the verified file at `target`, fetching it only when needed. A verified copy left in
// `other` (the folder of the opposite state) is moved instead of downloaded.
Status place_file(http::Session& client, const ManagedModRecord& record, const fs::path& target, const fs::path& other,
                  PackInstallReport& report) {
  // A target that already verifies costs no network and counts as already valid. A mismatch falls
  // through to the next source. A verification error, as opposed to a mismatch, aborts.
  if (is_regular_file_at(target)) {
    auto ok = verify_managed_file(target, record);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (*ok) {
      ++report.already_valid;
      return {};
    }
  }
  // Used when the enabled state changed, e.g. the record is now enabled but the verified jar sits
  // in the disabled folder: a rename replaces a download. Both folders are synced so the move
  // persists; sync failures are ignored.
  if (is_regular_file_at(other)) {
    auto ok = verify_managed_file(other, record);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (*ok) {
      if (auto s = files::rename_replace(other, target); !s) return s;
      (void)files::fsync_dir(target.parent_path());
      (void)files::fsync_dir(other.parent_path());
      ++report.already_valid;
      return {};
    }
  }
  // Download is the last resort, used when neither folder holds a file that verifies.
  if (auto s = download_managed_mod(client, record, target); !s) {
    return fail(fmt::format("Nie udało się pobrać {}", record.name), s.error());
  }
  ++report.downloaded;
  return {};
}

}  // namespace

std::span<const PackCatalogueEntry> pack_catalogue() { return kCatalogue; }

// Builds full records for the fixed rows, then marks as available only those that the setting
// gives valid digests for.
std::vector<OwnMod> own_mods(std::string_view setting) {
  struct Row {
    std::string_view slug, name, project_id, version, file_name, served_as, failure;
    std::uint64_t size;
  };
  static constexpr Row kRows[] = {
      {"orvane-extras", "ORVANE Custom Menu", "orvaneextras", "1.1.1", "orvane-extras-fabric-1.21.11-1.1.1.jar",
       "orvane-extras-fabric-1.21.11-1.1.1.jar", "Nie udało się pobrać modułu ORVANE Custom", 601873},
      {"larkmoth", "LARKMOTH — nagrywanie akcji", "larkmoth", "1.1.0", "LARKMOTH-Fabric-1.21.11.jar",
       "larkmoth-fabric-1.21.11-1.1.0.jar", "Nie udało się pobrać modułu LARKMOTH", 38941},
  };
  std::vector<OwnMod> out;
  for (const Row& row : kRows) {
    OwnMod& m = out.emplace_back();
    ManagedModRecord& r = m.record;
    r.slug = row.slug;
    r.name = row.name;
    r.project_id = row.project_id;
    r.version_id = r.version_number = row.version;
    r.file_name = row.file_name;
    // The name the server serves can differ from the local file name. LARKMOTH is fetched as
    // larkmoth-fabric-1.21.11-1.1.0.jar but stored as LARKMOTH-Fabric-1.21.11.jar.
    r.download_url = fmt::format("https://{}/downloads/mods/{}", community_download_host(), row.served_as);
    r.size = row.size;
    // Own mods are always required and enabled, so they only ever go to the mods folder.
    r.required = r.enabled = true;
    m.download_failure = row.failure;
  }

  // "<fileName>=<sha1>:<sha512>;..."
  std::string_view rest = setting;
  // Example: "a.jar=<40 hex>:<128 hex>;b.jar=x". The first item sets a.jar's digests. The second
  // item has no ':' and is skipped. Empty or blank items have no '=' and are skipped too.
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view item = text::trim_view(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::size_t eq = item.find('=');
    // The last ':' is the split, so a name containing ':' still parses. A name containing '='
    // splits at its first '=' and then matches no row.
    std::size_t colon = item.rfind(':');
    if (eq == std::string_view::npos || colon == std::string_view::npos || colon < eq) continue;
    std::string_view name = item.substr(0, eq);
    std::string_view sha1 = item.substr(eq + 1, colon - eq - 1);
    std::string_view sha512 = item.substr(colon + 1);
    // Wrong-length or non-hex digests leave the mod unavailable. A name that matches no row is
    // ignored. A repeated name takes the digests of its later item.
    if (!is_hex_digits(sha1, 40) || !is_hex_digits(sha512, 128)) continue;
    for (auto& m : out) {
      if (m.record.file_name != name) continue;
      m.record.sha1 = text::ascii_lower(sha1);
      m.record.sha512 = text::ascii_lower(sha512);
      m.available = true;
    }
  }
  return out;
}

std::vector<OwnMod> build_own_mods() { return own_mods(build::kOwnModDigests); }

Result<ManagedModRecord> pick_pack_file(const PackCatalogueEntry& row, ModrinthVersion version) {
  const ModrinthFile* file = choose_content_file(version, ".jar");
  if (file == nullptr) return fail("Wersja moda nie zawiera pliku JAR");
  auto r = managed_record_of(version, *file, "Modrinth podał nieprawidłowy rozmiar pliku moda");
  if (!r) return r;
  r->slug = row.slug;
  r->name = row.name;
  r->project_id = row.project_id;
  r->required = row.required;
  // A required row is always enabled. VulkanMod starts disabled because it is an alternative mode;
  // every other row starts enabled.
  r->enabled = row.required || row.slug != "vulkanmod";
  return r;
}

Result<PackInstallReport> install_performance_pack(const fs::path& profiles, const GameProfile& profile) {
  return install_performance_pack_with(profiles, profile, pack_catalogue(), build_own_mods());
}

Result<PackInstallReport> install_performance_pack_with(const fs::path& profiles, const GameProfile& profile,
                                                        std::span<const PackCatalogueEntry> catalogue,
                                                        const std::vector<OwnMod>& own) {
  PackInstallReport report;
  // A non-Fabric profile gets an empty report with no network use and no file changes.
  if (profile.loader != ProfileLoader::Fabric) return report;

  auto client = build_download_client();
  if (!client) return std::unexpected(std::move(client.error()));
  auto mods = profile_mods_dir(profiles, profile.id);
  if (!mods) return std::unexpected(std::move(mods.error()));
  auto disabled = profile_disabled_mods_dir(profiles, profile.id);
  if (!disabled) return std::unexpected(std::move(disabled.error()));
  // Both folders must exist before any row, because place_file may rename a jar into either one.
  for (const fs::path& dir : {*mods, *disabled}) {
    if (auto s = create_folders(dir); !s) return std::unexpected(std::move(s.error()));
  }
  auto loaded = load_managed_mods_manifest(profiles, profile.id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));

  const std::string& mc = profile.minecraft_version;
  std::map<std::string, ManagedModRecord> previous;
  std::uint32_t previous_schema = kManagedSchemaVersion;
  // Previous entries are reused only when the manifest's game version matches. Otherwise no old
  // file is removed and enabled states fall back to the pick_pack_file defaults.
  if (*loaded) {
    previous_schema = (*loaded)->schema_version;
    if ((*loaded)->minecraft_version == mc) {
      for (const auto& e : (*loaded)->entries) previous.emplace(e.project_id, e);
    }
  }
  auto previous_of = [&](std::string_view project_id) -> const ManagedModRecord* {
    auto it = previous.find(std::string(project_id));
    return it == previous.end() ? nullptr : &it->second;
  };

  // On 1.21.11 Sodium is the version Iris names, not simply the newest.
  std::map<std::string, ManagedModRecord, std::less<>> pre_resolved;
  // Any failure here aborts the whole install, even though neither Iris nor Sodium is a required
  // row.
  if (mc == kPackOwnModsVersion) {
    const PackCatalogueEntry* iris = find_row(catalogue, "iris");
    if (iris == nullptr) return fail("Brak definicji Iris");
    const PackCatalogueEntry* sodium = find_row(catalogue, "sodium");
    if (sodium == nullptr) return fail("Brak definicji Sodium");
    auto iris_version = resolve_pack_version(*client, iris->project_id, mc);
    if (!iris_version) return std::unexpected(std::move(iris_version.error()));
    auto dep = find_required_dependency(iris_version->dependencies, sodium->project_id);
    if (!dep || !dep->version_id) return fail("Iris nie wskazał zgodnej wersji Sodium");
    auto sodium_version = fetch_modrinth_version(*client, *dep->version_id);
    if (!sodium_version) return std::unexpected(std::move(sodium_version.error()));
    auto iris_record = pick_pack_file(*iris, std::move(*iris_version));
    if (!iris_record) return std::unexpected(std::move(iris_record.error()));
    auto sodium_record = pick_pack_file(*sodium, std::move(*sodium_version));
    if (!sodium_record) return std::unexpected(std::move(sodium_record.error()));
    pre_resolved.emplace(iris->project_id, std::move(*iris_record));
    pre_resolved.emplace(sodium->project_id, std::move(*sodium_record));
  }

  std::vector<ManagedModRecord> entries;
  for (const auto& row : catalogue) {
    // A placeholder only; both branches below overwrite it.
    Result<ManagedModRecord> record = fail("");
    if (auto it = pre_resolved.find(row.project_id); it != pre_resolved.end()) {
      record = std::move(it->second);
      // Erasing the entry means each pre-resolved record is used once; a later row with the same
      // project_id resolves normally.
      pre_resolved.erase(it);
    } else {
      auto version = resolve_pack_version(*client, row.project_id, mc);
      record = version ? pick_pack_file(row, std::move(*version)) : Result<ManagedModRecord>(std::unexpected(version.error()));
    }
    const ManagedModRecord* prev = previous_of(row.project_id);
    if (!record) {
      if (row.required) {
        return fail(fmt::format("Brak wymaganego moda {} dla Minecraft {}", row.name, mc), record.error());
      }
      report.messages.push_back(fmt::format("{} pominięto: {}", row.name, error_text(record.error())));
      ++report.skipped;
      // A skipped row keeps its previous manifest entry, so its existing file stays tracked.
      if (prev != nullptr) entries.push_back(*prev);
      continue;
    }
    if (prev != nullptr) {
      // Schema 3 and later keep the user's enabled choice, with required rows forced on. Older
      // manifests reset to the default of only VulkanMod being off. A row with no previous entry
      // keeps the pick_pack_file default.
      if (previous_schema >= 3) {
        record->enabled = prev->enabled || row.required;
      } else {
        record->enabled = row.slug != "vulkanmod";
      }
    }
    fs::path name(record->file_name);
    fs::path target = (record->enabled ? *mods : *disabled) / name;
    fs::path other = (record->enabled ? *disabled : *mods) / name;
    if (auto s = place_file(*client, *record, target, other, report); !s) return std::unexpected(std::move(s.error()));
    if (prev != nullptr) {
      // Removes the older version's file for this project when its name differs from the new one.
      if (auto s = remove_previous_managed_file(*mods, *disabled, prev->file_name, record->file_name); !s) {
        return std::unexpected(std::move(s.error()));
      }
      // Same name, other state: the copy in the folder of the old state must not stay loaded.
      if (prev->file_name == record->file_name && is_regular_file_at(other)) {
        // Failing to remove the copy aborts the install, because leaving it would keep the mod
        // loaded or duplicated across both states.
        if (::unlink(other.c_str()) != 0) {
          return fail(fmt::format("Nie można usunąć poprzedniej zarządzanej wersji {}", other.string()));
        }
      }
    }
    entries.push_back(std::move(*record));
  }

  // Own mods are added only on this version. They are placed only in the mods folder and are never
  // moved or renamed from the disabled folder.
  if (mc == kPackOwnModsVersion) {
    for (const auto& m : own) {
      const ManagedModRecord* prev = previous_of(m.record.project_id);
      if (!m.available) {
        report.messages.push_back(fmt::format("{} pominięto: {}", m.record.name, kNoOwnDigests));
        ++report.skipped;
        if (prev != nullptr) entries.push_back(*prev);
        continue;
      }
      fs::path target = *mods / fs::path(m.record.file_name);
      bool valid = false;
      // A file that fails verification is overwritten by the download; a verification error
      // aborts.
      if (is_regular_file_at(target)) {
        auto ok = verify_managed_file(target, m.record);
        if (!ok) return std::unexpected(std::move(ok.error()));
        valid = *ok;
      }
      if (valid) {
        ++report.already_valid;
      } else {
        if (auto s = download_managed_mod(*client, m.record, target); !s) return fail(m.download_failure, s.error());
        ++report.downloaded;
      }
      if (prev != nullptr) {
        if (auto s = remove_previous_managed_file(*mods, *disabled, prev->file_name, m.record.file_name); !s) {
          return std::unexpected(std::move(s.error()));
        }
      }
      entries.push_back(m.record);
    }
  }

  // The manifest is ordered by display name; stable_sort keeps processing order for equal names.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ManagedModRecord& a, const ManagedModRecord& b) { return a.name < b.name; });
  ManagedModsManifest manifest;
  manifest.schema_version = kManagedSchemaVersion;
  manifest.profile_id = profile.id;
  manifest.minecraft_version = mc;
  manifest.generated_at = text::rfc3339_utc_now();
  manifest.entries = std::move(entries);
  // The manifest is saved only after every row succeeded. An earlier return leaves the downloaded
  // files on disk without recording them.
  if (auto s = save_managed_mods_manifest(profiles, manifest); !s) return std::unexpected(std::move(s.error()));
  return report;
}

}  // namespace orvane::mods
