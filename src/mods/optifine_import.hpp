#pragma once
// Checks of an imported OptiFine installer before it is used: the import record in
// .orvane/optifine-import.json and the installer copy in the profile's optifine folder.
// Everything here only reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/config_model.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

// instances/<profileId>/.orvane/optifine-import.json
struct OptiFineImport {
  std::string profile_id;
  std::string minecraft_version;
  std::string file_name;
  std::string sha1;
  std::uint64_t size = 0;
  bool enabled = true;
  std::string imported_at;

  bool operator==(const OptiFineImport&) const = default;
};

inline constexpr std::uint64_t kMaxOptiFineSize = 1073741824;  // 1 GiB
inline constexpr std::size_t kMaxOptiFineEntriesExamined = 10000;

// instances/<id>/.orvane/optifine-import.json and instances/<id>/optifine (the id rule applies).
Result<std::filesystem::path> optifine_import_path(const std::filesystem::path& instances, std::string_view profile_id);
Result<std::filesystem::path> profile_optifine_dir(const std::filesystem::path& instances, std::string_view profile_id);

// The last component as text; fails for none, ".", ".." and text that is not UTF-8.
Result<std::string> file_name_utf8(const std::filesystem::path& path);

// The name carries "optifine_<version>" (any case) and the archive holds an entry under
// optifine/, net/optifine/ or patch/ among its first 10000.
Status check_optifine_installer(const std::filesystem::path& installer, std::string_view minecraft_version);

// The record, none when there is no file; checked for its name, profile id, digest and size.
Result<std::optional<OptiFineImport>> load_optifine_import(const std::filesystem::path& instances,
                                                           std::string_view profile_id);

// The full check before a launch: answers the installer's path.
Result<std::filesystem::path> validate_optifine_import(const std::filesystem::path& instances, const GameProfile& profile);

}  // namespace orvane::mods
