#pragma once
// Base addresses of the services the library talks to (HTTPS, no trailing "/"). Fixed in the
// build; tests route these host names to loopback fakes instead of changing them.

#include <string_view>

namespace kestrun::endpoints {

// Mojang's launcher metadata host (the version manifest).
inline constexpr std::string_view kLauncherMeta = "https://piston-meta.mojang.com";
// Mojang's resources host (asset objects).
inline constexpr std::string_view kResources = "https://resources.download.minecraft.net";
// Default repository of libraries that name none.
inline constexpr std::string_view kFabricMaven = "https://maven.fabricmc.net";
inline constexpr std::string_view kFabricMeta = "https://meta.fabricmc.net/v2";
inline constexpr std::string_view kQuiltMeta = "https://meta.quiltmc.org/v3";
inline constexpr std::string_view kForgeMaven = "https://maven.minecraftforge.net";
inline constexpr std::string_view kNeoForgeMaven = "https://maven.neoforged.net";

inline constexpr std::string_view kManifestPath = "/mc/game/version_manifest_v2.json";

}  // namespace kestrun::endpoints
