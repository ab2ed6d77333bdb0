/*
 * Writes first-run video settings for a profile from a hardware summary.
 * apply_adaptive_video_settings picks a tier with choose_performance_tier and rewrites
 * config/dynamic_fps.json through fit_dynamic_fps. It creates options.txt from options_template
 * only when none exists, then writes .orvane/adaptive-performance.json recording the tier, the
 * hardware and whether options.txt was created. Each write is atomic, and the first failure stops
 * the later steps.
 */
#include "launcher/video_settings.hpp"

#include <sys/stat.h>

#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "lib/profile_paths.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Error fs_error(const fs::path& path, const std::error_code& ec) {
  return Error(fmt::format("{}: {}", path.string(), ec.message()));
}

// stat follows symlinks, so a dangling symlink counts as no file.
bool has_metadata(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

// The options file writes the scaling in its shortest form: 0.75, 1, 1.25.
std::string short_decimal(double v) { return fmt::format("{}", v); }

// Only integers from 30 up pass. A signed 15 fails and a signed 60 passes; an unsigned value above
// the int64 maximum fails; any non-integer, such as 60.0 or a string, fails and is later replaced
// by 30.
bool keeps_target(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>() >= 30;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
                                     v.get<std::uint64_t>() >= 30;
  return false;
}

}  // namespace

PerformanceTier choose_performance_tier(std::uint64_t cores, std::uint64_t memory_mb) {
  // Either condition alone lowers the tier: 4 cores with 32768 MB is performance, 8 cores with
  // 32768 MB is balanced, 12 cores with 16384 MB is also balanced, and only 9 or more cores with
  // over 16384 MB reach quality.
  if (cores < 5 || memory_mb <= 8192) return {"performance", 8, 5, 0.75, 90};
  if (cores < 9 || memory_mb <= 16384) return {"balanced", 12, 8, 1.0, 144};
  return {"quality", 16, 10, 1.25, 240};
}

std::string options_template(const PerformanceTier& tier, const std::string& minecraft_version) {
  const bool low = tier.name == "performance";
  // By compare_versions, 1.21.1 gets the modern keys and 1.12.2 the legacy ones. The performance
  // tier writes graphicsMode 0, particles 1 and biomeBlendRadius 0; the other tiers write 1, 0 and
  // 2.
  if (compare_versions(minecraft_version, "1.13") >= 0) {
    return fmt::format(
        "graphicsMode:{}\nrenderDistance:{}\nsimulationDistance:{}\nentityDistanceScaling:{}\nmaxFps:{}\n"
        "enableVsync:false\nparticles:{}\nbiomeBlendRadius:{}\n",
        low ? 0 : 1, tier.render_distance, tier.simulation_distance, short_decimal(tier.entity_distance_scaling),
        tier.max_fps, low ? 1 : 0, low ? 0 : 2);
  }
  // The 1.8-1.12 options file names these two "renderDistance" and "maxFps" as well.
  return fmt::format("fancyGraphics:{}\nrenderDistance:{}\nmaxFps:{}\nenableVsync:false\nparticles:{}\n",
                     low ? "false" : "true", tier.render_distance, tier.max_fps, low ? 1 : 0);
}

Result<std::string> fit_dynamic_fps(const std::string& text, bool exists, const fs::path& path) {
  json doc = json::object();
  if (exists) {
    // Parsed without exceptions first; a missing file starts from an empty object.
    doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
      // Parse again for the parser's own message.
      try {
        [[maybe_unused]] json again = json::parse(text);
      } catch (const json::exception& e) {
        return fail(fmt::format("Uszkodzony plik {}", path.string()), Error(e.what()));
      }
      return fail(fmt::format("Uszkodzony plik {}", path.string()));
    }
  }
  // A valid document that is not an object, such as a top-level array, is refused rather than
  // overwritten.
  if (!doc.is_object()) return fail("Konfiguracja Dynamic FPS nie jest obiektem JSON");
  if (!doc.contains("states")) doc["states"] = json::object();
  json& states = doc["states"];
  if (!states.is_object()) return fail("Sekcja states w Dynamic FPS nie jest obiektem");
  // Missing states are created and other keys kept:
  // {"states":{"unfocused":{"frame_rate_target":15}}} becomes unfocused at 30, plus invisible and
  // abandoned objects holding 30.
  for (const char* name : {"unfocused", "invisible", "abandoned"}) {
    if (!states.contains(name)) states[name] = json::object();
    json& state = states[name];
    if (!state.is_object()) return fail(fmt::format("Stan {} w Dynamic FPS nie jest obiektem", name));
    if (!state.contains("frame_rate_target") || !keeps_target(state["frame_rate_target"])) state["frame_rate_target"] = 30;
  }
  return doc.dump(2);
}

Status apply_adaptive_video_settings(const fs::path& instances_dir, const GameProfile& profile) {
  return apply_adaptive_video_settings(instances_dir, profile, probe_hardware());
}

Status apply_adaptive_video_settings(const fs::path& instances_dir, const GameProfile& profile,
                                     const HardwareSummary& hardware) {
  const PerformanceTier tier = choose_performance_tier(hardware.physical_cores, hardware.total_memory_mb);
  auto game_dir = profile_game_dir(instances_dir, profile.id);
  if (!game_dir) return std::unexpected(game_dir.error());
  std::error_code ec;
  const fs::path config_dir = *game_dir / "config";
  fs::create_directories(config_dir, ec);
  if (ec) return std::unexpected(fs_error(config_dir, ec));

  const fs::path dynamic_fps = config_dir / "dynamic_fps.json";
  const bool exists = has_metadata(dynamic_fps);
  std::string existing;
  if (exists) {
    auto read = files::read_file(dynamic_fps);
    if (!read) return std::unexpected(read.error());
    existing = std::move(*read);
  }
  auto fitted = fit_dynamic_fps(existing, exists, dynamic_fps);
  if (!fitted) return std::unexpected(fitted.error());
  // Replaced whole: the file holds the player's own Dynamic FPS settings.
  if (auto w = files::write_file_atomic(dynamic_fps, *fitted); !w)
    return fail(fmt::format("Nie można zapisać {}", dynamic_fps.string()), w.error());

  const fs::path options = *game_dir / "options.txt";
  // Decided before writing, so the record below can tell whether this run made options.txt; an
  // existing file is left as it is.
  const bool created_options = !has_metadata(options);
  if (created_options) {
    if (auto w = files::write_file_atomic(options, options_template(tier, profile.minecraft_version)); !w)
      return fail(fmt::format("Nie można zapisać {}", options.string()), w.error());
  }

  auto profile_folder = profile_dir(instances_dir, profile.id);
  if (!profile_folder) return std::unexpected(profile_folder.error());
  const fs::path own = *profile_folder / ".orvane";
  fs::create_directories(own, ec);
  if (ec) return std::unexpected(fs_error(own, ec));
  // Rewritten on every call with the latest decision.
  json record = {
      {"createdOptions", created_options},
      {"entityDistanceScaling", tier.entity_distance_scaling},
      {"maxFps", tier.max_fps},
      {"minecraftVersion", profile.minecraft_version},
      {"mode", "hardware-aware-first-run"},
      {"note", "Existing player video settings are never overwritten."},
      {"physicalCores", hardware.physical_cores},
      {"renderDistance", tier.render_distance},
      {"schemaVersion", 1},
      {"simulationDistance", tier.simulation_distance},
      {"tier", tier.name},
      {"totalMemoryMb", hardware.total_memory_mb},
  };
  if (auto w = files::write_file_atomic(own / "adaptive-performance.json", record.dump(2)); !w) return w;
  return {};
}

}  // namespace orvane::launcher
