#pragma once
// Which Java starts a profile's game: the player's own per Java major, or Mojang's official
// runtime, installed file by file into the shared game tree.
//
// Layout for component C (platform key P, "linux" here):
//   runtime/C/P/C/...     the runtime's files
//   runtime/C/P/.version  the runtime's version name; written last, after a complete walk, and
//                         removed before a walk starts, so a runtime counts as installed only
//                         when the marker is there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane::launcher {

inline constexpr std::string_view kJavaRuntimeIndexPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// The component when the version document names none: by Java major (and, for 9-17, by the
// Minecraft version).
std::string fallback_runtime_component(std::uint8_t java_major, std::string_view minecraft_version);
// The version document's "javaVersion"."component" when it is a plain name, else the fallback.
std::string choose_runtime_component(const std::filesystem::path& root, const GameProfile& profile);

// runtime/<component>/<platform>
std::filesystem::path runtime_home(const std::filesystem::path& root, std::string_view component);
// The Java program of a completely installed runtime, or nothing.
std::optional<std::filesystem::path> find_runtime_java(std::string_view component, const std::filesystem::path& root);
// The javaw.exe beside a java.exe when there is one; the path itself otherwise.
std::filesystem::path prefer_javaw(const std::filesystem::path& java);

// Downloads (or completes) the runtime from Mojang's index and manifest. Errors are the causes
// below "Nie udało się pobrać oficjalnego runtime {}".
Status install_java_runtime(const std::filesystem::path& root, const std::string& component);

// The Java program for this profile. Never takes the shared-tree lock itself.
Result<std::filesystem::path> ensure_java_runtime(const LauncherPaths& paths, const GameProfile& profile,
                                                  const LauncherSettings& settings);

}  // namespace orvane::launcher
