// First-run video settings: tiers, the two options templates, Dynamic FPS and the record.

#include <gtest/gtest.h>

#include "../lib/temp_dir.hpp"
#include "launcher/video_settings.hpp"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using orvane::testing::read_bytes;
using orvane::testing::write_bytes;

// The profile id p1 places every output under <dir>/p1.
GameProfile profile(std::string version) {
  GameProfile p;
  p.id = "p1";
  p.name = "Profil";
  p.minecraft_version = std::move(version);
  return p;
}

// Only cores and memory are set; the rest keep their defaults.
HardwareSummary machine(std::uint64_t cores, std::uint64_t mb) {
  HardwareSummary h;
  h.physical_cores = cores;
  h.total_memory_mb = mb;
  return h;
}

TEST(VideoSettings, TierBoundaries) {
  // The table pins the edges: at 8 cores 8192 MB is performance and 8193 balanced; at 12 cores
  // 16384 is balanced and 16385 quality; yet 4 cores with 32768 MB stay performance and 8 cores
  // with 65536 MB stay balanced, so memory alone does not lift the tier; 0/0 gives performance.
  struct {
    std::uint64_t cores, mb;
    const char* tier;
  } cases[] = {{4, 32768, "performance"}, {8, 8192, "performance"}, {8, 8193, "balanced"}, {12, 16384, "balanced"},
               {12, 16385, "quality"},    {9, 16385, "quality"},    {8, 65536, "balanced"}, {0, 0, "performance"}};
  for (const auto& c : cases) EXPECT_EQ(choose_performance_tier(c.cores, c.mb).name, c.tier) << c.cores << "/" << c.mb;
}

TEST(VideoSettings, OptionsTemplatesPerTier) {
  // Two templates: 1.13 already gets graphicsMode, simulationDistance, entityDistanceScaling and
  // biomeBlendRadius, while 1.12.2 and 1.8.9 get the shorter fancyGraphics file; the tiers give
  // render distance 8, 12 or 16 and maxFps 90, 144 or 240.
  struct {
    const char* version;
    std::uint64_t cores, mb;
    const char* text;
  } cases[] = {
      {"1.21.11", 4, 4096,
       "graphicsMode:0\nrenderDistance:8\nsimulationDistance:5\nentityDistanceScaling:0.75\nmaxFps:90\n"
       "enableVsync:false\nparticles:1\nbiomeBlendRadius:0\n"},
      {"1.21.11", 8, 16384,
       "graphicsMode:1\nrenderDistance:12\nsimulationDistance:8\nentityDistanceScaling:1\nmaxFps:144\n"
       "enableVsync:false\nparticles:0\nbiomeBlendRadius:2\n"},
      {"1.13", 16, 32768,
       "graphicsMode:1\nrenderDistance:16\nsimulationDistance:10\nentityDistanceScaling:1.25\nmaxFps:240\n"
       "enableVsync:false\nparticles:0\nbiomeBlendRadius:2\n"},
      {"1.12.2", 4, 4096, "fancyGraphics:false\nrenderDistance:8\nmaxFps:90\nenableVsync:false\nparticles:1\n"},
      {"1.12.2", 8, 16384, "fancyGraphics:true\nrenderDistance:12\nmaxFps:144\nenableVsync:false\nparticles:0\n"},
      {"1.8.9", 16, 32768, "fancyGraphics:true\nrenderDistance:16\nmaxFps:240\nenableVsync:false\nparticles:0\n"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case, since an existing options.txt would be kept as it is.
    orvane::testing::TempDir dir;
    ASSERT_TRUE(apply_adaptive_video_settings(dir.path(), profile(c.version), machine(c.cores, c.mb)));
    EXPECT_EQ(read_bytes(dir / "p1/game/options.txt"), c.text) << c.version << " " << c.cores;
  }
}

TEST(VideoSettings, FirstInstallWritesAllThreeFilesAndASecondKeepsOptions) {
  orvane::testing::TempDir dir;
  // 8 cores with 16000 MB, no more than 16384, gives the balanced tier, as the record says.
  ASSERT_TRUE(apply_adaptive_video_settings(dir.path(), profile("1.21.11"), machine(8, 16000)));
  // With no dynamic_fps.json, all three states are written with target 30.
  EXPECT_EQ(read_bytes(dir / "p1/game/config/dynamic_fps.json"),
            "{\n  \"states\": {\n    \"abandoned\": {\n      \"frame_rate_target\": 30\n    },\n"
            "    \"invisible\": {\n      \"frame_rate_target\": 30\n    },\n"
            "    \"unfocused\": {\n      \"frame_rate_target\": 30\n    }\n  }\n}");
  const std::string record_first = read_bytes(dir / "p1/.orvane/adaptive-performance.json");
  // Keys come out in alphabetical order with a two-space indent.
  EXPECT_EQ(record_first,
            "{\n  \"createdOptions\": true,\n  \"entityDistanceScaling\": 1.0,\n  \"maxFps\": 144,\n"
            "  \"minecraftVersion\": \"1.21.11\",\n  \"mode\": \"hardware-aware-first-run\",\n"
            "  \"note\": \"Existing player video settings are never overwritten.\",\n  \"physicalCores\": 8,\n"
            "  \"renderDistance\": 12,\n  \"schemaVersion\": 1,\n  \"simulationDistance\": 8,\n  \"tier\": \"balanced\",\n"
            "  \"totalMemoryMb\": 16000\n}");

  // Another machine later: options.txt stays as the first install wrote it.
  const std::string options = read_bytes(dir / "p1/game/options.txt");
  // A later run on a weaker machine keeps options.txt, but the record is rewritten for the new
  // tier, with createdOptions false and the performance tier's 0.75 entity scaling.
  ASSERT_TRUE(apply_adaptive_video_settings(dir.path(), profile("1.21.11"), machine(4, 4096)));
  EXPECT_EQ(read_bytes(dir / "p1/game/options.txt"), options);
  const std::string record_second = read_bytes(dir / "p1/.orvane/adaptive-performance.json");
  EXPECT_NE(record_second.find("\"createdOptions\": false"), std::string::npos);
  EXPECT_NE(record_second.find("\"entityDistanceScaling\": 0.75"), std::string::npos);
}

TEST(VideoSettings, AnEmptyOptionsFileIsThePlayers) {
  orvane::testing::TempDir dir;
  // The file exists but is empty; existence alone marks it as the player's.
  write_bytes(dir / "p1/game/options.txt", "");
  ASSERT_TRUE(apply_adaptive_video_settings(dir.path(), profile("1.20.1"), machine(8, 16000)));
  EXPECT_EQ(read_bytes(dir / "p1/game/options.txt"), "");
  EXPECT_NE(read_bytes(dir / "p1/.orvane/adaptive-performance.json").find("\"createdOptions\": false"), std::string::npos);
}

TEST(VideoSettings, DynamicFpsTargets) {
  // The unfocused target is kept only as an integer of at least 30 that fits a signed 64-bit
  // value: 60 and the largest such value stay, while 15, -5, 60.5, 60.0, a string, null and one
  // past the largest become 30.
  struct {
    const char* value;
    const char* kept_as;
  } cases[] = {{"15", "30"},  {"60", "60"}, {"30", "30"},   {"60.5", "30"}, {"60.0", "30"}, {"\"60\"", "30"},
               {"-5", "30"},  {"null", "30"}, {"9223372036854775807", "9223372036854775807"},
               {"9223372036854775808", "30"}};
  for (const auto& c : cases) {
    orvane::testing::TempDir dir;
    // Unknown keys, a nested array and a non-ASCII string surround the target to show that the
    // rest of the file survives.
    write_bytes(dir / "p1/game/config/dynamic_fps.json",
                std::string("{\"zeta\":[1,{\"b\":2,\"a\":1}],\"states\":{\"unfocused\":{\"frame_rate_target\":") + c.value +
                    ",\"volume\":0.5},\"extra\":{}},\"alpha\":\"zażółć\"}");
    ASSERT_TRUE(apply_adaptive_video_settings(dir.path(), profile("1.21.11"), machine(8, 16000))) << c.value;
    // The rewrite sorts keys at every level, keeps unknown fields and states, adds the missing
    // abandoned and invisible states and leaves non-ASCII text unescaped.
    EXPECT_EQ(read_bytes(dir / "p1/game/config/dynamic_fps.json"),
              std::string("{\n  \"alpha\": \"zażółć\",\n  \"states\": {\n    \"abandoned\": {\n      \"frame_rate_target\": 30\n"
                          "    },\n    \"extra\": {},\n    \"invisible\": {\n      \"frame_rate_target\": 30\n    },\n"
                          "    \"unfocused\": {\n      \"frame_rate_target\": ") +
                  c.kept_as +
                  ",\n      \"volume\": 0.5\n    }\n  },\n  \"zeta\": [\n    1,\n    {\n      \"a\": 1,\n      \"b\": 2\n"
                  "    }\n  ]\n}")
        << c.value;
  }
}

TEST(VideoSettings, ADynamicFpsFileOfTheWrongShapeFailsAndStays) {
  // Each file has the wrong shape or is cut short; error is the expected message prefix.
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"states\":[1,2]}", "Sekcja states w Dynamic FPS nie jest obiektem"},
      {"[]", "Konfiguracja Dynamic FPS nie jest obiektem JSON"},
      {"{\"states\":{\"invisible\":5}}", "Stan invisible w Dynamic FPS nie jest obiektem"},
      {"{\"states\":", "Uszkodzony plik "},
  };
  for (const auto& c : cases) {
    orvane::testing::TempDir dir;
    const fs::path file = dir / "p1/game/config/dynamic_fps.json";
    write_bytes(file, c.text);
    auto r = apply_adaptive_video_settings(dir.path(), profile("1.21.11"), machine(8, 16000));
    ASSERT_FALSE(r) << c.text;
    // rfind from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(r.error().message.rfind(c.error, 0), 0u) << r.error().message;
    // The bad file is left byte for byte, and options.txt is not created either.
    EXPECT_EQ(read_bytes(file), c.text);
    EXPECT_FALSE(fs::exists(dir / "p1/game/options.txt"));
  }
}

}  // namespace
}  // namespace orvane::launcher
