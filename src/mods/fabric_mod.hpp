#pragma once
// What the launcher reads from a mod's fabric.mod.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_strict.hpp"
#include "core/result.hpp"

namespace orvane::mods {

struct FabricModInfo {
  std::string id;  // as written, never blank
  std::string name;
  std::optional<std::string> version;
  std::optional<json::Value> minecraft_dependency;  // depends.minecraft, whatever its type
};

inline constexpr std::uint64_t kFabricModJsonCap = 2097152;
inline constexpr std::string_view kNotAJar = "Nieprawidłowy plik JAR/ZIP";
inline constexpr std::string_view kNoFabricModJson = "brak fabric.mod.json";

// The archive holds no fabric.mod.json at all (as opposed to one that cannot be read).
bool lacks_fabric_mod_json(const Error& reader_error);

// Read as Fabric Loader reads it: a leading byte-order mark and raw control characters in
// strings are taken. Errors: the system's text, "Nieprawidłowy plik JAR/ZIP", "brak fabric.mod.json", the ZIP
// reader's text, "nieprawidłowy fabric.mod.json", "fabric.mod.json nie zawiera id".
Result<FabricModInfo> read_fabric_mod_json(const std::filesystem::path& jar);

}  // namespace orvane::mods
