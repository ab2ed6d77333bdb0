#pragma once
// Mojang's LaunchWrapper 1.12, which OptiFine-import profiles start through: kept intact in
// the shared game tree, fetched from the official libraries server when missing or changed.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace orvane::launcher {

inline constexpr std::string_view kLaunchWrapperSha1 = "111e7bea9c968cdb3d06ef4632bf7ff0824d0f36";
inline constexpr std::uint64_t kLaunchWrapperSize = 32999;
inline constexpr std::string_view kLaunchWrapperUrl =
    "https://libraries.minecraft.net/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar";

// libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar
std::filesystem::path launchwrapper_path(const std::filesystem::path& root);

// The jar's path once it is there and intact. Never takes the shared-tree lock itself.
Result<std::filesystem::path> ensure_launchwrapper(const std::filesystem::path& root);
// The same against another digest and size (tests).
Result<std::filesystem::path> ensure_launchwrapper(const std::filesystem::path& root, std::string_view sha1,
                                                   std::uint64_t size);

}  // namespace orvane::launcher
