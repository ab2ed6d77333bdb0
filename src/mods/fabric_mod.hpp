#pragma once
// What the launcher reads from a mod's fabric.mod.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// Errors: the system's text, "Nieprawidłowy plik JAR/ZIP", "brak fabric.mod.json", the ZIP
// reader's text, "nieprawidłowy fabric.mod.json", "fabric.mod.json nie zawiera id".
Result<FabricModInfo> read_fabric_mod_json(const std::filesystem::path& jar);

}  // namespace orvane::mods
