#pragma once
// First-run video settings fitted to the machine: a tier from cores and memory, Dynamic FPS
// kept at 30 fps or more when the game is in the background, options.txt only when the
// profile has none, and the launcher's record of what it decided.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "lib/config_model.hpp"
#include "lib/hardware.hpp"

namespace orvane::launcher {

struct PerformanceTier {
  std::string name;  // "performance", "balanced", "quality"
  std::int32_t render_distance = 0;
  std::int32_t simulation_distance = 0;
  double entity_distance_scaling = 0;
  std::int32_t max_fps = 0;
};

PerformanceTier choose_performance_tier(std::uint64_t physical_cores, std::uint64_t total_memory_mb);

// The options.txt text for a Minecraft version (the 1.13 template onwards, else the legacy one).
std::string options_template(const PerformanceTier& tier, const std::string& minecraft_version);

// Dynamic FPS configuration with every background state's frame_rate_target at 30 or more;
// the whole document, pretty-printed. Fails on a document of the wrong shape.
Result<std::string> fit_dynamic_fps(const std::string& existing_or_empty, bool exists, const std::filesystem::path& path);

// The install step; `hardware` comes from probe_hardware.
Status apply_adaptive_video_settings(const std::filesystem::path& instances_dir, const GameProfile& profile,
                                     const HardwareSummary& hardware);
Status apply_adaptive_video_settings(const std::filesystem::path& instances_dir, const GameProfile& profile);

}  // namespace orvane::launcher
