// The bootstrap answer: key order, fixed parts, profiles, mods and the settings form.

#include <clocale>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "commands/bootstrap.hpp"
#include "fixture.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::DataDir;
using testing::sample_profile;

// Collects an object's keys in iteration order. The expected orders below are not alphabetical, so
// they only match if Json keeps keys in the order they were written.
std::vector<std::string> keys_of(const Json& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

// Gives these tests DataDir's paths_, state_, make_state and on_disk helpers.
class Bootstrap : public DataDir {};

// Two profiles: the default fabric-1-21-11 comes first, and the added drugi is made active and
// given a 3 MiB file in its game directory.
TEST_F(Bootstrap, CarriesEverythingInItsKeyOrder) {
  auto c = default_launcher_config();
  c.accounts.push_back(testing::sample_account("a"));
  auto second = sample_profile("drugi", "Drugi");
  second.installed = true;
  second.last_played_at = "2026-08-02T12:00:00Z";
  c.profiles.push_back(second);
  c.active_profile_id = "drugi";
  c.settings.locale = "en-US";
  make_state(c);
  {
    // The block closes the stream before the bootstrap runs, so the whole file is on disk when the
    // folder is measured.
    fs::create_directories(paths_.instances_dir / "drugi" / "game");
    std::ofstream f(paths_.instances_dir / "drugi" / "game" / "x.bin", std::ios::binary);
    // 3 × 1048576 bytes, which the profile view reports as 3 MB.
    f << std::string(3 * 1048576, 'x');
  }

  auto r = get_launcher_bootstrap(*state_);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const Json& b = *r;
  EXPECT_EQ(keys_of(b), (std::vector<std::string>{"accounts", "profiles", "mods", "settings", "news", "launcherVersion",
                                                  "isOnline", "hardware"}));
  EXPECT_TRUE(b["accounts"].is_array());
  EXPECT_TRUE(b["mods"].is_array());
  EXPECT_EQ(b["launcherVersion"], "0.1.7");
  EXPECT_EQ(b["isOnline"], true);

  ASSERT_EQ(b["profiles"].size(), 2u);
  const Json& first = b["profiles"][0];
  EXPECT_EQ(keys_of(first),
            (std::vector<std::string>{"id", "name", "minecraftVersion", "loader", "optimization", "installed",
                                      "recommended", "active", "modCount", "javaVersion", "memoryRecommendationMb",
                                      "size", "lastPlayed", "description", "status", "accent"}));
  EXPECT_EQ(first["id"], "fabric-1-21-11");
  EXPECT_EQ(first["name"], "ORVANE Custom 1.21.11");
  EXPECT_EQ(first["active"], false);
  // Each profile's memory recommendation equals the hardware section's recommended memory.
  EXPECT_EQ(first["memoryRecommendationMb"], b["hardware"]["recommendedMemoryMb"]);
  const Json& active = b["profiles"][1];
  EXPECT_EQ(active["active"], true);
  EXPECT_EQ(active["status"], "ready");
  EXPECT_EQ(active["lastPlayed"], "2026-08-02T12:00:00Z");
  EXPECT_EQ(active["size"], "3 MB");
  // No mod entries exist for drugi, so its count is 0.
  EXPECT_EQ(active["modCount"], 0);

  // The en-US locale is shown by its language name.
  EXPECT_EQ(b["settings"]["language"], "English");
  EXPECT_EQ(b["settings"]["gameDirectory"], paths_.data_dir.string());
  EXPECT_EQ(b["settings"]["telemetry"], false);
  // The settings form has fifteen keys, the same fields the settings argument carries.
  EXPECT_EQ(keys_of(b["settings"]).size(), 15u);

  EXPECT_EQ(keys_of(b["hardware"]), (std::vector<std::string>{"totalMemoryMb", "availableMemoryMb", "cpuName",
                                                              "physicalCores", "recommendedMemoryMb", "operatingSystem"}));
  // The answer changes nothing on disk.
  EXPECT_EQ(on_disk(), c);
}

// GTK sets the process locale from the desktop; a Polish desktop must still read "1.0 GB".
TEST_F(Bootstrap, NumbersIgnoreThePolishLocale) {
  auto c = default_launcher_config();
  c.profiles.push_back(sample_profile("duzy", "Duży"));
  c.profiles.push_back(sample_profile("polowa", "Połowa"));
  make_state(c);
  // Extends an empty file to the given length with resize_file, so gigabyte sizes need no real
  // writes; the reported size follows the file length.
  auto sparse = [&](const char* id, std::uintmax_t bytes) {
    fs::create_directories(paths_.instances_dir / id / "game");
    std::ofstream(paths_.instances_dir / id / "game" / "world.bin");
    fs::resize_file(paths_.instances_dir / id / "game" / "world.bin", bytes);
  };
  // Exactly 1 GiB, expected as 1.0 GB.
  sparse("duzy", 1073741824);
  // 1 GiB + 512 MiB + 1 MiB is about 1.501 GiB, expected as 1.5 GB.
  sparse("polowa", 1073741824 + 536870912 + 1048576);

  // This locale writes decimals with a comma, but the sizes must still use a point.
  ASSERT_NE(std::setlocale(LC_ALL, "pl_PL.UTF-8"), nullptr) << "the pl_PL.UTF-8 locale is missing (run scripts/setup)";
  auto r = get_launcher_bootstrap(*state_);
  // 1288490189 bytes is 1.2 × 1073741824 rounded up, formatted while the same locale is still set.
  const std::string pl_size = format_folder_size(1288490189);  // 1.2 GiB
  // The C locale is restored before any ASSERT can end the test, so later tests do not run under
  // the Polish locale.
  std::setlocale(LC_ALL, "C");

  ASSERT_TRUE(r.has_value()) << r.error().message;
  // Index 0 is the default profile, so the two added profiles are at 1 and 2.
  EXPECT_EQ((*r)["profiles"][1]["size"], "1.0 GB");
  EXPECT_EQ((*r)["profiles"][2]["size"], "1.5 GB");
  EXPECT_EQ(pl_size, "1.2 GB");
}

// The news list is fixed text and is compared as one exact JSON string, order and punctuation
// included.
TEST_F(Bootstrap, NewsAreTheThreeFixedCards) {
  auto r = get_launcher_bootstrap(*state_);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(json_text((*r)["news"]),
            R"([{"id":"welcome","title":"Poznaj ORVANE CLIENT","date":"1 sierpnia 2026","tag":"NOWOŚĆ",)"
            R"("body":"Klasyczny launcher wraca w lekkiej formie. Wybierz konto, wersję i po prostu graj.","featured":true},)"
            R"({"id":"performance","title":"Profile dopasowane do wersji","date":"1 sierpnia 2026","tag":"WYDAJNOŚĆ",)"
            R"("body":"Nowe profile korzystają z Fabric i Sodium. Starsze pozwalają bezpiecznie zaimportować własny OptiFine.",)"
            R"("featured":false},)"
            R"({"id":"mods","title":"Każdy profil ma osobne mody","date":"1 sierpnia 2026","tag":"MODY",)"
            R"("body":"Pliki i konfiguracje różnych wersji nie mieszają się ze sobą.","featured":false}])");
}

// All three entries belong to p1: one user mod with no version, one pack mod and one with an
// incompatibility reason. Each DTO id joins the profile and file name with ::, and a missing
// version is shown as nieznana.
TEST(BootstrapMods, ModEntriesBecomeModDtosAndCountPerProfile) {
  using mods::LocalModEntry;
  LocalModEntry user{"moj", "p1", "Mój mod", "moj.jar", std::nullopt, std::nullopt, true, true, false, true, {}, false};
  LocalModEntry pack{"sodium", "p1", "Sodium", "sodium.jar", "0.6.0", std::nullopt, false, true, true, true, {}, false};
  LocalModEntry broken{"iris", "p1", "Iris", "iris.jar", "1.8", std::string("Wymaga Sodium"), false, false, false, false, {}, false};
  std::vector<LocalModEntry> mods{user, pack, broken};

  const Json dtos = collect_mod_dtos(mods);
  ASSERT_EQ(dtos.size(), 3u);
  EXPECT_EQ(json_text(dtos[0]),
            R"({"id":"p1::moj.jar","profileId":"p1","name":"Mój mod","version":"nieznana","author":"Użytkownik",)"
            R"("origin":"user","required":false,"enabled":true,"compatible":true,)"
            R"("description":"Plik dodany ręcznie przez użytkownika.","incompatibilityReason":null})");
  EXPECT_EQ(json_text(dtos[1]),
            R"({"id":"p1::sodium.jar","profileId":"p1","name":"Sodium","version":"0.6.0","author":"Pakiet ORVANE",)"
            R"("origin":"builtin","required":true,"enabled":true,"compatible":true,)"
            R"("description":"Zarządzany mod pakietu wydajnościowego.","incompatibilityReason":null})");
  EXPECT_EQ(dtos[2]["incompatibilityReason"], "Wymaga Sodium");
  EXPECT_EQ(dtos[2]["compatible"], false);

  LauncherConfig c = default_launcher_config();
  c.profiles = {sample_profile("p1"), sample_profile("p2")};
  c.active_profile_id = "p2";
  // Mods are counted per profile, so p1 gets all three and p2 none. The active flag follows
  // active_profile_id, not list position.
  const Json profiles = collect_profile_dtos(c, mods, launcher_paths("/nonexistent"), 4096);
  EXPECT_EQ(profiles[0]["modCount"], 3);
  EXPECT_EQ(profiles[1]["modCount"], 0);
  EXPECT_EQ(profiles[0]["active"], false);
  EXPECT_EQ(profiles[1]["active"], true);
}

}  // namespace
}  // namespace orvane
