#pragma once
// The locally imported OptiFine installer of an older profile: where its copy and its record
// live, the record reader, the installer check and the full check before a launch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/config_model.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;

// instances/<profileId>/.orvane/optifine-import.json
struct OptiFineImport {
  std::string profile_id;
  std::string minecraft_version;
  std::string file_name;  // inside the profile's optifine folder
  std::string sha1;
  std::uint64_t size = 0;
  bool enabled = true;
  std::string imported_at;

  bool operator==(const OptiFineImport&) const = default;
};

// Paths after the profile id rule; nothing is touched.
Result<fs::path> optifine_import_path(const fs::path& instances, std::string_view profile_id);
Result<fs::path> profile_optifine_dir(const fs::path& instances, std::string_view profile_id);

// The last component as text; "Nazwa pliku nie jest prawidłowym UTF-8" when there is none or it is not UTF-8.
Result<std::string> file_name_utf8(const fs::path& path);

// The name holds "optifine_<version>" (ASCII case-insensitive) and one of the first 10000 entries
// lies under optifine/, net/optifine/ or patch/.
Status check_optifine_installer(const fs::path& installer, std::string_view minecraft_version);

// None when there is no record file.
Result<std::optional<OptiFineImport>> load_optifine_import(const fs::path& instances, std::string_view profile_id);

// The full check before a launch; answers the installer's path.
Result<fs::path> validate_optifine_import(const fs::path& instances, const GameProfile& profile);

}  // namespace orvane::launcher
