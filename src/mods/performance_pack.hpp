#pragma once
// The managed performance pack: a built-in catalogue of Modrinth projects (plus the
// community's two own mods on 1.21.11) brought in line with a Fabric profile's game folder.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/config_model.hpp"
#include "mods/managed_record.hpp"
#include "mods/modrinth.hpp"

namespace orvane::mods {

struct PackCatalogueEntry {
  std::string_view slug;
  std::string_view name;
  std::string_view project_id;
  bool required = false;
};

// The fourteen rows, in processing order.
std::span<const PackCatalogueEntry> pack_catalogue();

// One of the community's own mods: its complete record when the build carries its digests.
struct OwnMod {
  ManagedModRecord record;             // sha1/sha512 empty when not available
  bool available = false;              // digests known: the file may be fetched
  std::string download_failure;        // "Nie udało się pobrać modułu ..."
};

// The two own mods with their digests taken from a setting of the form
// "<fileName>=<sha1>:<sha512>;..."; a mod the setting does not name is not available.
std::vector<OwnMod> own_mods(std::string_view digests_setting);
// The same for the build's ORVANE_OWN_MOD_DIGESTS.
std::vector<OwnMod> build_own_mods();

inline constexpr std::string_view kPackOwnModsVersion = "1.21.11";

struct PackInstallReport {
  std::vector<std::string> messages;  // "{} pominięto: {}" per skipped row
  std::uint64_t downloaded = 0;
  std::uint64_t already_valid = 0;
  std::uint64_t skipped = 0;

  bool operator==(const PackInstallReport&) const = default;
};

// The record for a catalogue row from one Modrinth version (its first primary .jar, else its first .jar).
Result<ManagedModRecord> pick_pack_file(const PackCatalogueEntry& row, ModrinthVersion version);

Result<PackInstallReport> install_performance_pack(const std::filesystem::path& profiles, const GameProfile& profile);
// The same with a given catalogue and own mods (tests).
Result<PackInstallReport> install_performance_pack_with(const std::filesystem::path& profiles,
                                                        const GameProfile& profile,
                                                        std::span<const PackCatalogueEntry> catalogue,
                                                        const std::vector<OwnMod>& own);

}  // namespace orvane::mods
