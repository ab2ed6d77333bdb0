// Creating, deleting and selecting profiles; the ProfileDto mapping and folder sizes.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "commands/profile_commands.hpp"
#include "fixture.hpp"
#include "core/text.hpp"
#include "lib/hardware.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::DataDir;
using testing::sample_profile;

// Builds a create form whose loader, optimization, installed, active, mod count and memory are the
// opposite of what a new profile gets, so the first test can show that create_profile ignores
// them; only id, name and version come from the caller.
ProfileDto request(std::string id, std::string name, std::string version = "1.21.11") {
  ProfileDto d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.minecraft_version = std::move(version);
  d.loader = "Vanilla";
  d.optimization = "Vanilla";
  d.installed = true;
  d.active = true;
  d.mod_count = 9;
  d.memory_recommendation_mb = 1;
  return d;
}

// Appends s n times. With "ż", which is two bytes in UTF-8, 64 copies are 128 bytes but 64
// characters, so the name tests show the length limit counts characters, not bytes.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Makes a file of exactly n bytes by seeking to n-1 and writing one zero byte, so large sizes need
// no real writes; every call here passes n of at least 1.
void write_bytes(const fs::path& p, std::uint64_t n) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.seekp(static_cast<std::streamoff>(n) - 1);
  f.put('\0');
}

class CreateProfile : public DataDir {};

TEST_F(CreateProfile, StoresAFabricSodiumProfileWhateverTheFormSays) {
  // The name has spaces and a tab around it; the reply must show them trimmed away.
  auto r = create_profile(*state_, request("moj-profil", "  Mój profil \t"));
  ASSERT_TRUE(r.has_value()) << r.error().message;

  // The memory recommendation depends on the machine, so the expected value is probed rather than
  // written as a number.
  const auto hw = probe_hardware();
  const Json expected = {{"id", "moj-profil"},
                         {"name", "Mój profil"},
                         {"minecraftVersion", "1.21.11"},
                         {"loader", "Fabric"},
                         {"optimization", "Sodium"},
                         {"installed", false},
                         {"recommended", true},
                         {"active", false},
                         {"modCount", 0},
                         {"javaVersion", "Java 21"},
                         {"memoryRecommendationMb", hw.recommended_memory_mb},
                         {"size", "0 MB"},
                         {"lastPlayed", "Nigdy"},
                         {"description", "Osobny profil Fabric z lekkim, zgodnym pakietem wydajnościowym ORVANE."},
                         {"status", "not-installed"},
                         {"accent", "#45d9f2"}};
  EXPECT_EQ(json_text(*r), json_text(expected));

  // The new entry must equal sample_profile for the same id and name. It must be appended after
  // the single default profile, both in memory and in the saved config.
  GameProfile stored = sample_profile("moj-profil", "Mój profil");
  for (const auto& config : {live(), on_disk()}) {
    ASSERT_EQ(config.profiles.size(), 2u);
    EXPECT_EQ(config.profiles.back(), stored);
    EXPECT_EQ(config.active_profile_id, "fabric-1-21-11") << "the active profile does not change";
  }
  // Creating only records the profile; the instances folder stays empty until something installs
  // it.
  EXPECT_TRUE(fs::is_empty(paths_.instances_dir)) << "no folder is created";
}

TEST_F(CreateProfile, RefusesBadIdsVersionsAndNames) {
  struct Case {
    std::string id, name, version;
    const char* error;
  };
  const std::string control_c1 = "Na\xC2\x85zwa";  // NEL inside (at an end it is trimmed as white space)
  // Ids must be non-empty, at most 80 characters, with no slash, dot path or space. The version
  // must match exactly, so a trailing space is refused, not trimmed. Names are checked after
  // trimming and refused for control characters (tab, DEL, C1) or invalid UTF-8. An id equal to an
  // existing one is refused.
  const std::vector<Case> cases{
      {"", "Nazwa", "1.21.11", "Nieprawidłowy identyfikator profilu"},
      {"../x", "Nazwa", "1.21.11", "Nieprawidłowy identyfikator profilu"},
      {"z spacją", "Nazwa", "1.21.11", "Nieprawidłowy identyfikator profilu"},
      {std::string(81, 'a'), "Nazwa", "1.21.11", "Nieprawidłowy identyfikator profilu"},
      {"nowy", "Nazwa", "1.20.1", "Ta wersja Minecraft nie jest obsługiwana przez ten profil"},
      {"nowy", "Nazwa", "1.21.11 ", "Ta wersja Minecraft nie jest obsługiwana przez ten profil"},
      {"nowy", "   ", "1.21.11", "Nazwa profilu musi mieć od 1 do 64 znaków"},
      {"nowy", "", "1.21.11", "Nazwa profilu musi mieć od 1 do 64 znaków"},
      {"nowy", std::string(65, 'x'), "1.21.11", "Nazwa profilu musi mieć od 1 do 64 znaków"},
      {"nowy", repeat("ż", 65), "1.21.11", "Nazwa profilu musi mieć od 1 do 64 znaków"},
      {"nowy", "Moja\tnazwa", "1.21.11", "Nazwa profilu musi mieć od 1 do 64 znaków"},
      {"nowy", "Moja\x7Fnazwa", "1.21.11", "Nazwa profilu musi mieć od 1 do 64 znaków"},
      {"nowy", control_c1, "1.21.11", "Nazwa profilu musi mieć od 1 do 64 znaków"},
      {"nowy", "Na\xFFzwa", "1.21.11", "Nazwa profilu musi mieć od 1 do 64 znaków"},
      {"fabric-1-21-11", "Nazwa", "1.21.11", "Profil o tym identyfikatorze już istnieje"},
  };
  // Every refusal must leave the saved config byte for byte as it was, and memory must still hold
  // only the default profile.
  const std::string before = read_text(paths_.config_file);
  for (const auto& c : cases) {
    auto r = create_profile(*state_, request(c.id, c.name, c.version));
    ASSERT_FALSE(r.has_value()) << c.id << " / " << c.name;
    EXPECT_EQ(error_text(r.error()), c.error) << c.id << " / " << c.name;
  }
  EXPECT_EQ(read_text(paths_.config_file), before);
  EXPECT_EQ(live().profiles.size(), 1u);
}

TEST_F(CreateProfile, AcceptsNamesAtTheLimitsAndIdsDifferingInCase) {
  struct Case {
    std::string id, name, stored;
  };
  // Ids are compared case-sensitively, so an upper-case copy of the default id is new. 80
  // characters is the longest id and 64 the longest name, and Unicode white space is trimmed like
  // ASCII.
  const std::vector<Case> cases{
      {"FABRIC-1-21-11", "Inna wielkość liter", "Inna wielkość liter"},
      {"polskie", repeat("ż", 64), repeat("ż", 64)},
      {std::string(80, 'b'), std::string(64, 'x'), std::string(64, 'x')},
      {"trim", "\xE2\x80\x83 Nazwa\xC2\xA0", "Nazwa"},  // em space and no-break space are white space
      {"one", "a", "a"},
  };
  // The cases run in order on one state, so each one appends a profile and back() is the one just
  // created.
  for (const auto& c : cases) {
    auto r = create_profile(*state_, request(c.id, c.name));
    ASSERT_TRUE(r.has_value()) << c.id << ": " << r.error().message;
    EXPECT_EQ((*r)["name"], c.stored);
    EXPECT_EQ(on_disk().profiles.back().name, c.stored);
  }
}

// With saves failing, the profile added in memory must be taken out again, leaving exactly the
// default config.
TEST_F(CreateProfile, AFailedSaveLeavesMemoryAsBefore) {
  break_saves();
  auto r = create_profile(*state_, request("nowy", "Nowy"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(error_text(r.error()).starts_with("Nie można zapisać ")) << error_text(r.error());
  EXPECT_EQ(live(), default_launcher_config());
  mend_saves();
}

// The form is a full DTO made from a sample profile through the same mapping the app uses. This
// checks that the dispatcher's create_profile command reads the "profile" field and replies with
// the created profile as JSON text.
TEST_F(CreateProfile, ThroughTheDispatcherWithTheFullForm) {
  auto services = std::make_shared<CommandServices>(*default_command_services());
  testing::Answer answer;
  nlohmann::json form = write_profile_dto(profile_to_dto(sample_profile("z-formularza", "Z formularza"), false, 0,
                                                         paths_.instances_dir, 2048));
  ASSERT_TRUE(dispatch_command(*state_, "create_profile", {{"profile", form}}, answer.responder(), services));
  ASSERT_TRUE(answer.answered());
  ASSERT_TRUE(answer.reply->ok) << answer.reply->text;
  auto reply = nlohmann::json::parse(answer.reply->text);
  EXPECT_EQ(reply["id"], "z-formularza");
  EXPECT_EQ(on_disk().profiles.back().id, "z-formularza");
}

// Three profiles: the default fabric-1-21-11, then drugi, which is active, then trzeci.
class DeleteProfile : public DataDir {
 protected:
  void SetUp() override {
    auto c = default_launcher_config();
    c.profiles.push_back(sample_profile("drugi"));
    c.profiles.push_back(sample_profile("trzeci"));
    c.active_profile_id = "drugi";
    make_state(std::move(c));
  }
  // Lists the entries directly inside the backups folder; directory_iterator throws if that folder
  // does not exist.
  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(paths_.backups_dir)) out.push_back(e.path());
    return out;
  }
};

// Deleting the active profile moves its folder, contents included, into backups and replies with
// JSON null.
TEST_F(DeleteProfile, MovesTheFolderToBackupsAndPicksANewActiveProfile) {
  write_bytes(paths_.instances_dir / "drugi" / "game" / "saves" / "level.dat", 10);
  const auto before = std::chrono::system_clock::now();
  auto r = delete_profile(*state_, "drugi");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->is_null());

  EXPECT_FALSE(fs::exists(paths_.instances_dir / "drugi"));
  auto moved = backups();
  ASSERT_EQ(moved.size(), 1u);
  const std::string name = moved[0].filename().string();
  ASSERT_TRUE(name.starts_with("usuniety-drugi-")) << name;
  const std::string stamp = name.substr(std::string("usuniety-drugi-").size());
  // The stamp has the form of eight date digits, a dash and six time digits, which is 15
  // characters.
  ASSERT_EQ(stamp.size(), 15u) << stamp;
  // The stamp is UTC: it is one of the seconds of this test in UTC.
  const auto fmt_utc = [](std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return std::string(buf);
  };
  // The times taken before and after the call bracket the deletion, so the stamp must be one of
  // those two seconds.
  EXPECT_TRUE(stamp == fmt_utc(before) || stamp == fmt_utc(std::chrono::system_clock::now())) << stamp;
  EXPECT_TRUE(fs::exists(moved[0] / "game" / "saves" / "level.dat"));

  // With drugi gone, the active profile becomes fabric-1-21-11, here the first one left.
  for (const auto& c : {live(), on_disk()}) {
    ASSERT_EQ(c.profiles.size(), 2u);
    EXPECT_EQ(c.active_profile_id, "fabric-1-21-11");
  }
}

// trzeci never had a folder and was not active, so the backups stay empty and drugi stays active.
TEST_F(DeleteProfile, AProfileWithoutAFolderIsRemovedWithoutTouchingBackups) {
  ASSERT_TRUE(delete_profile(*state_, "trzeci").has_value());
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(on_disk().profiles.size(), 2u);
  EXPECT_EQ(on_disk().active_profile_id, "drugi");
}

// Ids that break the id rule are refused as invalid before any lookup, while "DRUGI" shows that
// the lookup matches case exactly.
TEST_F(DeleteProfile, RefusalsChangeNothing) {
  struct Case {
    const char* id;
    const char* error;
  };
  const std::string before = read_text(paths_.config_file);
  for (auto c : {Case{"../drugi", "Nieprawidłowy identyfikator profilu"}, Case{"..", "Nieprawidłowy identyfikator profilu"},
                 Case{"nieznany", "Nie znaleziono wybranego profilu"}, Case{"DRUGI", "Nie znaleziono wybranego profilu"}}) {
    auto r = delete_profile(*state_, c.id);
    ASSERT_FALSE(r.has_value()) << c.id;
    EXPECT_EQ(error_text(r.error()), c.error) << c.id;
  }
  EXPECT_EQ(read_text(paths_.config_file), before);
}

// Once only the default is left it cannot be deleted, and its folder is left untouched.
TEST_F(DeleteProfile, TheLastProfileStays) {
  ASSERT_TRUE(delete_profile(*state_, "drugi").has_value());
  ASSERT_TRUE(delete_profile(*state_, "trzeci").has_value());
  write_bytes(paths_.instances_dir / "fabric-1-21-11" / "game" / "options.txt", 5);
  auto r = delete_profile(*state_, "fabric-1-21-11");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(error_text(r.error()), "Nie można usunąć ostatniego profilu");
  EXPECT_TRUE(fs::exists(paths_.instances_dir / "fabric-1-21-11" / "game" / "options.txt"));
  EXPECT_EQ(on_disk().profiles.size(), 1u);
}

// A plain file where the backups folder should be makes the move impossible. The error must name
// the intended target, and both the folder and the saved entry remain.
TEST_F(DeleteProfile, AFolderThatCannotBeMovedKeepsTheProfile) {
  write_bytes(paths_.instances_dir / "drugi" / "x", 1);
  fs::remove_all(paths_.backups_dir);
  { std::ofstream blocker(paths_.backups_dir); }  // a file where the backups folder should be
  auto r = delete_profile(*state_, "drugi");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(error_text(r.error()).starts_with("Nie można bezpiecznie przenieść profilu do " +
                                                (paths_.backups_dir / "usuniety-drugi-").string()))
      << error_text(r.error());
  EXPECT_TRUE(fs::exists(paths_.instances_dir / "drugi" / "x"));
  EXPECT_EQ(on_disk().profiles.size(), 3u);
}

// The folder is moved before the config is saved. When the save fails the move is undone, so the
// folder is back, the backups are empty and memory still holds all three profiles with drugi
// active.
TEST_F(DeleteProfile, WhenTheEntryCannotBeRemovedTheFolderComesBack) {
  write_bytes(paths_.instances_dir / "drugi" / "game" / "saves" / "level.dat", 10);
  break_saves();
  auto r = delete_profile(*state_, "drugi");
  mend_saves();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(error_text(r.error()).starts_with("Nie można zapisać ")) << error_text(r.error());
  EXPECT_TRUE(fs::exists(paths_.instances_dir / "drugi" / "game" / "saves" / "level.dat"));
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(live().profiles.size(), 3u);
  EXPECT_EQ(live().active_profile_id, "drugi");
}

TEST_F(DeleteProfile, ABackupOfTheSameSecondIsNeverReplaced) {
  // Backups for this second and the next two already exist (empty, which a plain rename
  // would silently replace): the move is refused and the profile stays.
  const auto now = std::chrono::system_clock::now();
  // The three seconds cover the time between `now` and the call, so any stamp the deletion could
  // pick already exists.
  for (int s = 0; s < 3; ++s) {
    // Uses the same stamp pattern, in UTC, and the same path helper as the deletion, so the
    // folders made here match its names exactly.
    const auto stamp = text::format_time(now + std::chrono::seconds(s), text::kStampPattern, text::Zone::utc);
    fs::create_directories(deleted_profile_backup_path(paths_.backups_dir, "drugi", stamp));
  }
  write_bytes(paths_.instances_dir / "drugi" / "b", 1);
  auto r = delete_profile(*state_, "drugi");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(error_text(r.error()).starts_with("Nie można bezpiecznie przenieść profilu do ")) << error_text(r.error());
  EXPECT_TRUE(fs::exists(paths_.instances_dir / "drugi" / "b"));
  // No existing backup received the profile's file.
  for (const auto& b : backups()) EXPECT_TRUE(fs::is_empty(b)) << b;
  EXPECT_EQ(on_disk().profiles.size(), 3u);
}

// Two profiles, with the default one still active.
class SetActiveProfile : public DataDir {
 protected:
  void SetUp() override {
    auto c = default_launcher_config();
    c.profiles.push_back(sample_profile("drugi"));
    make_state(std::move(c));
  }
};

TEST_F(SetActiveProfile, SelectsByExactIdAndSaves) {
  ASSERT_TRUE(set_active_profile(*state_, "drugi").has_value());
  EXPECT_EQ(on_disk().active_profile_id, "drugi");
  // Selecting the active profile again still saves.
  fs::remove(paths_.config_file);
  ASSERT_TRUE(set_active_profile(*state_, "drugi").has_value());
  EXPECT_EQ(on_disk().active_profile_id, "drugi");
}

TEST_F(SetActiveProfile, UnknownIdsAreNotFoundEvenWhenTheyBreakTheIdRule) {
  const std::string before = read_text(paths_.config_file);
  // Unlike delete_profile, malformed or empty ids are not validated first; they are simply not
  // found.
  for (const char* id : {"DRUGI", "nieznany", "../x", ""}) {
    auto r = set_active_profile(*state_, id);
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(error_text(r.error()), "Nie znaleziono wybranego profilu") << id;
  }
  EXPECT_EQ(read_text(paths_.config_file), before);
}

// When the save fails, the in-memory selection goes back to the previous profile.
TEST_F(SetActiveProfile, AFailedSavePutsTheOldSelectionBack) {
  break_saves();
  auto r = set_active_profile(*state_, "drugi");
  mend_saves();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(live().active_profile_id, "fabric-1-21-11");
}

// ---- ProfileDto mapping ----

TEST(ProfileDtoMapping, LoaderOptimizationDescriptionAndStatus) {
  struct Case {
    ProfileLoader loader;
    PerformancePack pack;
    bool installed;
    const char* loader_text;
    const char* optimization;
    bool optifine_text;
    const char* status;
  };
  // OptiFineImport shows "OptiFine" as the loader and the OptiFine description whatever the loader
  // is, while status follows only the installed flag.
  for (auto c : {Case{ProfileLoader::Fabric, PerformancePack::Sodium, false, "Fabric", "Sodium", false, "not-installed"},
                 Case{ProfileLoader::Vanilla, PerformancePack::OptiFineImport, true, "OptiFine", "Import własnego OptiFine",
                      true, "ready"},
                 Case{ProfileLoader::Fabric, PerformancePack::OptiFineImport, false, "OptiFine",
                      "Import własnego OptiFine", true, "not-installed"},
                 Case{ProfileLoader::Vanilla, PerformancePack::Vanilla, true, "Vanilla", "Vanilla", false, "ready"},
                 Case{ProfileLoader::Fabric, PerformancePack::Vanilla, false, "Fabric", "Vanilla", false,
                      "not-installed"}}) {
    GameProfile p = sample_profile("p");
    p.loader = c.loader;
    p.performance_pack = c.pack;
    p.installed = c.installed;
    // Arguments: active flag, mod count, instances folder and recommended memory. A folder that
    // does not exist gives a size of zero.
    auto d = profile_to_dto(p, true, 3, "/nonexistent", 3072);
    EXPECT_EQ(d.loader, c.loader_text);
    EXPECT_EQ(d.optimization, c.optimization);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.installed, c.installed);
    EXPECT_EQ(d.description, c.optifine_text
                                 ? "Klasyczny profil. OptiFine jest importowany z pliku pobranego przez użytkownika."
                                 : "Osobny profil Fabric z lekkim, zgodnym pakietem wydajnościowym ORVANE.");
    EXPECT_TRUE(d.active);
    EXPECT_EQ(d.mod_count, 3u);
  }
}

// A memory override wins over the recommended 3072, a last-played time is passed through verbatim,
// and the Java label comes from required_java_major. Once both are reset, the recommendation and
// "Nigdy" are used.
TEST(ProfileDtoMapping, MemoryLastPlayedJavaAndRecommendation) {
  GameProfile p = sample_profile("p");
  p.minecraft_version = "1.8.9";
  p.required_java_major = 8;
  p.memory_override_mb = 5000;
  p.last_played_at = "2026-08-01T10:00:00Z";
  auto d = profile_to_dto(p, false, 0, "/nonexistent", 3072);
  EXPECT_EQ(d.memory_recommendation_mb, 5000u);
  EXPECT_EQ(d.last_played, "2026-08-01T10:00:00Z");
  EXPECT_EQ(d.java_version, "Java 8");
  EXPECT_FALSE(d.recommended);
  EXPECT_EQ(d.size, "0 MB");
  p.memory_override_mb.reset();
  p.last_played_at.reset();
  d = profile_to_dto(p, false, 0, "/nonexistent", 3072);
  EXPECT_EQ(d.memory_recommendation_mb, 3072u);
  EXPECT_EQ(d.last_played, "Nigdy");
}

TEST(ProfileDtoMapping, AccentByVersionPrefix) {
  struct Case {
    const char* version;
    const char* accent;
  };
  // The match is on the text prefix, not a parsed version, so "1.210" takes the same accent as
  // "1.21". "1.2", "21.1" and "" fall through to the last accent.
  for (auto c : {Case{"1.21.11", "#45d9f2"}, Case{"1.21", "#45d9f2"}, Case{"1.20.1", "#8ac5ff"}, Case{"1.18.2", "#8b9cff"},
                 Case{"1.16.5", "#72c987"}, Case{"1.8.9", "#ffb45f"}, Case{"1.2", "#ffb45f"}, Case{"", "#ffb45f"},
                 Case{"1.210", "#45d9f2"}, Case{"21.1", "#ffb45f"}}) {
    EXPECT_EQ(profile_accent(c.version), c.accent) << c.version;
  }
}

TEST(FolderSize, Formatting) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  constexpr std::uint64_t MiB = 1048576, GiB = 1073741824;
  // Below 1 GiB the size is whole MiB rounded down, so GiB-1 gives 1023 MB. From 1 GiB it is GB
  // with one decimal. GiB/20 truncates to 53687091, so the 2.5 case is just under 2.55 and rounds
  // down, and 10 GiB-1 rounds up to 10.0.
  for (auto c : {Case{0, "0 MB"}, Case{MiB - 1, "0 MB"}, Case{MiB, "1 MB"}, Case{GiB - 1, "1023 MB"},
                 Case{GiB, "1.0 GB"}, Case{GiB + GiB / 4, "1.2 GB"} /* 1.25: tie to even */,
                 Case{GiB + 3 * GiB / 4, "1.8 GB"} /* 1.75: tie to even */, Case{GiB * 5 / 2 + GiB / 20, "2.5 GB"},
                 Case{GiB * 10 - 1, "10.0 GB"}, Case{GiB * 1024, "1024.0 GB"}}) {
    EXPECT_EQ(format_folder_size(c.bytes), c.text) << c.bytes;
  }
}

class FolderMeasure : public DataDir {};

TEST_F(FolderMeasure, CountsFilesBelowAndNeverFollowsLinks) {
  const fs::path dir = paths_.instances_dir / "p";
  write_bytes(dir / "a.bin", 1000);
  write_bytes(dir / "game" / "mods" / "b.jar", 2000);
  write_bytes(root_ / "outside" / "big.bin", 5 * 1048576);
  fs::create_directory_symlink(root_ / "outside", dir / "game" / "link-to-big");
  fs::create_symlink(root_ / "outside" / "big.bin", dir / "file-link");
  // Only the two regular files count, 1000 + 2000 bytes, and neither link brings in the 5 MiB
  // outside. A missing folder gives 0, and starting at depth 64 leaves no depth to count.
  EXPECT_EQ(measure_folder_size(dir, 0), 3000u);
  EXPECT_EQ(measure_folder_size(dir / "missing", 0), 0u);
  EXPECT_EQ(measure_folder_size(dir, 64), 0u);

  // Nesting deeper than 63 levels below the profile folder counts as nothing.
  fs::path deep = dir;
  // deep.bin sits 64 levels down and is not counted, while shallow.bin at 63 levels adds exactly 1
  // MiB.
  for (int i = 0; i < 64; ++i) deep /= "d";
  write_bytes(deep / "deep.bin", 1048576);
  write_bytes(deep.parent_path() / "shallow.bin", 1048576);
  EXPECT_EQ(measure_folder_size(dir, 0), 3000u + 1048576u);

  // The DTO measures instances_dir/p, which holds 3000 + 1048576 bytes, and whole MiB rounded down
  // gives "1 MB".
  auto d = profile_to_dto(sample_profile("p"), false, 0, paths_.instances_dir, 2048);
  EXPECT_EQ(d.size, "1 MB");
}

}  // namespace
}  // namespace orvane
