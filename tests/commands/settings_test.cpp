// The settings form: how the bootstrap fills it and how a sent form maps onto the stored settings.

#include <gtest/gtest.h>

#include "commands/bootstrap.hpp"
#include "commands/settings_command.hpp"
#include "fixture.hpp"

namespace orvane {
namespace {

using testing::DataDir;
using testing::sample_profile;

// Builds the form the bootstrap would show for this config, with /data as the data root. Tests
// edit only the field they check, so every other field carries the stored value back unchanged.
SettingsDto form_of(const LauncherConfig& c) { return settings_to_dto(c.settings, launcher_paths("/data")); }

// A sent memory size is clamped into 1024 to 32768 MB. For example, 1000 is stored as 1024, 40000
// as 32768, and the largest uint32 also as 32768, so the top of the range does not wrap. Both
// edges and their neighbours are listed.
TEST(SettingsMapping, MemoryIsClamped) {
  struct Case {
    std::uint32_t sent, stored;
  };
  for (auto c : {Case{0, 1024}, Case{1000, 1024}, Case{1023, 1024}, Case{1024, 1024}, Case{1025, 1025},
                 Case{8191, 8191}, Case{32768, 32768}, Case{32769, 32768}, Case{40000, 32768},
                 Case{4294967295u, 32768}}) {
    auto config = default_launcher_config();
    auto form = form_of(config);
    form.memory_mb = c.sent;
    apply_settings_form(config, form);
    EXPECT_EQ(config.settings.max_memory_mb, c.stored) << c.sent;
  }
}

TEST(SettingsMapping, WordsOfTheForm) {
  struct Case {
    const char* language;
    const char* locale;
  };
  // Only the exact word English selects en-US. Lower case, EN, the empty word and English with a
  // trailing blank all give pl-PL, so the word is neither trimmed nor case-folded.
  for (auto c : {Case{"English", "en-US"}, Case{"english", "pl-PL"}, Case{"Polski", "pl-PL"}, Case{"EN", "pl-PL"},
                 Case{"", "pl-PL"}, Case{"English ", "pl-PL"}}) {
    auto config = default_launcher_config();
    // The locale is seeded with a value that no word maps to, so a pl-PL result proves the locale
    // was written rather than kept.
    config.settings.locale = "xx";
    auto form = form_of(config);
    form.language = c.language;
    apply_settings_form(config, form);
    EXPECT_EQ(config.settings.locale, c.locale) << c.language;
  }
  struct Start {
    const char* word;
    OnGameStart stored;
  };
  // Only the lower-case words close, keep and minimize are read. Anything else, Close and the
  // empty word included, is stored as Minimize, and seeding the config with Keep makes that
  // fallback visible.
  for (auto c : {Start{"close", OnGameStart::Close}, Start{"keep", OnGameStart::Keep},
                 Start{"minimize", OnGameStart::Minimize}, Start{"Close", OnGameStart::Minimize},
                 Start{"", OnGameStart::Minimize}, Start{"hide", OnGameStart::Minimize}}) {
    auto config = default_launcher_config();
    config.settings.on_game_start = OnGameStart::Keep;
    auto form = form_of(config);
    form.on_game_start = c.word;
    apply_settings_form(config, form);
    EXPECT_EQ(config.settings.on_game_start, c.stored) << c.word;
  }
  struct Preset {
    const char* word;
    JvmPreset stored;
  };
  // Preset words are short forms: low, mods, balanced, streaming, custom and auto. The spellings
  // lowMemory and manyMods, capitals and the empty word fall back to Automatic, which the Custom
  // seed makes visible.
  for (auto c : {Preset{"low", JvmPreset::LowMemory}, Preset{"mods", JvmPreset::ManyMods},
                 Preset{"balanced", JvmPreset::Balanced}, Preset{"streaming", JvmPreset::Streaming},
                 Preset{"custom", JvmPreset::Custom}, Preset{"auto", JvmPreset::Automatic},
                 Preset{"lowMemory", JvmPreset::Automatic}, Preset{"manyMods", JvmPreset::Automatic},
                 Preset{"Low", JvmPreset::Automatic}, Preset{"", JvmPreset::Automatic}}) {
    auto config = default_launcher_config();
    config.settings.jvm_preset = JvmPreset::Custom;
    auto form = form_of(config);
    form.jvm_preset = c.word;
    apply_settings_form(config, form);
    EXPECT_EQ(config.settings.jvm_preset, c.stored) << c.word;
  }
}

// Each of the six presets maps to a word and back to itself, so no two presets share a form word.
TEST(SettingsMapping, PresetWordsRoundTrip) {
  for (auto p : {JvmPreset::Automatic, JvmPreset::LowMemory, JvmPreset::Balanced, JvmPreset::ManyMods,
                 JvmPreset::Streaming, JvmPreset::Custom})
    EXPECT_EQ(jvm_preset_from_form_word(jvm_preset_form_word(p)), p);
}

// Flags and texts are copied as sent, so custom_jvm_args and resolution keep their surrounding
// blanks. Settings the form has no field for, and the accounts, profiles and active ids, come out
// equal to the copy taken before.
TEST(SettingsMapping, FlagsAndTextsAreTakenAsSentAndTheRestIsKept) {
  auto config = default_launcher_config();
  config.settings.min_memory_mb = 777;
  config.settings.keep_launcher_open = false;
  config.settings.backup_before_repair = false;
  config.accounts.push_back(testing::sample_account("a"));
  config.active_account_id = "a";
  auto before = config;

  SettingsDto form = form_of(config);
  form.auto_update = false;
  form.show_snapshots = true;
  form.reduce_motion = true;
  form.auto_memory = false;
  form.fullscreen = true;
  form.custom_jvm_args = "  -XX:+UseZGC  ";
  form.resolution = " 1920x1080 ";
  form.game_directory = "/elsewhere";
  form.telemetry = true;
  apply_settings_form(config, form);

  const auto& s = config.settings;
  EXPECT_FALSE(s.auto_update);
  EXPECT_TRUE(s.show_snapshots);
  EXPECT_TRUE(s.reduce_motion);
  EXPECT_FALSE(s.automatic_memory);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.custom_jvm_args, "  -XX:+UseZGC  ");
  EXPECT_EQ(s.resolution, " 1920x1080 ");
  EXPECT_EQ(s.min_memory_mb, 777u);
  EXPECT_FALSE(s.keep_launcher_open);
  EXPECT_FALSE(s.backup_before_repair);
  EXPECT_EQ(config.accounts, before.accounts);
  EXPECT_EQ(config.profiles, before.profiles);
  EXPECT_EQ(config.active_account_id, before.active_account_id);
  EXPECT_EQ(config.active_profile_id, before.active_profile_id);
}

// A path is trimmed and stored under the Java major of the active profile. Managed Java,
// blank-only text, text starting with the placeholder's first word, or an unknown active profile
// leave the map as it was. managed_java itself is stored as sent in every case.
TEST(SettingsMapping, JavaPathIsStoredOnlyForAChosenJavaOfTheActiveProfile) {
  struct Case {
    const char* name;
    bool managed;
    std::string path;
    std::string active;
    std::map<std::uint8_t, std::string> expected;
  };
  const std::map<std::uint8_t, std::string> start{{17, "/jdk17/bin/java"}, {21, "/old21/bin/java"}};
  const std::vector<Case> cases{
      {"trimmed and stored under 21", false, "  /new21/bin/java \n", "fabric-1-21-11",
       {{17, "/jdk17/bin/java"}, {21, "/new21/bin/java"}}},
      {"managed Java", true, "/new21/bin/java", "fabric-1-21-11", start},
      {"only white space", false, " \t\xE2\x80\x83", "fabric-1-21-11", start},
      {"the placeholder", false, "Automatycznie zarządzana przez ORVANE CLIENT", "fabric-1-21-11", start},
      {"any text starting like the placeholder", false, "Automatycznie", "fabric-1-21-11", start},
      {"no active profile", false, "/new21/bin/java", "nieistniejacy", start},
      {"Java 8 profile", false, "/jdk8/bin/java", "stary",
       {{8, "/jdk8/bin/java"}, {17, "/jdk17/bin/java"}, {21, "/old21/bin/java"}}},
  };
  for (const auto& c : cases) {
    auto config = default_launcher_config();
    // This adds a profile needing Java 8, so one case writes a major with no entry yet and adds it
    // beside 17 and 21.
    auto old = sample_profile("stary");
    old.required_java_major = 8;
    config.profiles.push_back(old);
    config.settings.custom_java_paths = start;
    config.active_profile_id = c.active;
    auto form = form_of(config);
    form.managed_java = c.managed;
    form.java_path = c.path;
    apply_settings_form(config, form);
    EXPECT_EQ(config.settings.custom_java_paths, c.expected) << c.name;
    EXPECT_EQ(config.settings.managed_java, c.managed) << c.name;
  }
}

// The shown language comes from the locale: pl-PL and pl give Polski, while PL-pl, p and the empty
// locale give English, so the match is case-sensitive.
TEST(SettingsMapping, BootstrapFormFromStoredSettings) {
  struct Case {
    std::string locale;
    const char* language;
  };
  for (const auto& c : {Case{"pl-PL", "Polski"}, Case{"pl", "Polski"}, Case{"en-US", "English"}, Case{"PL-pl", "English"},
                        Case{"p", "English"}, Case{"", "English"}}) {
    LauncherSettings s = default_launcher_settings();
    s.locale = c.locale;
    EXPECT_EQ(settings_to_dto(s, launcher_paths("/d")).language, c.language) << c.locale;
  }
  LauncherSettings s = default_launcher_settings();
  auto d = settings_to_dto(s, launcher_paths("/data/pl.merivold.orvane"));
  EXPECT_EQ(d.java_path, "Automatycznie zarządzana przez ORVANE CLIENT");
  EXPECT_EQ(d.game_directory, "/data/pl.merivold.orvane");
  EXPECT_FALSE(d.telemetry);
  // The map is ordered by major, so the form shows /c, the path of major 8, the lowest, even
  // though managed_java is true.
  s.custom_java_paths = {{21, "/b"}, {17, "/a"}, {8, "/c"}};
  s.managed_java = true;
  s.on_game_start = OnGameStart::Keep;
  s.jvm_preset = JvmPreset::ManyMods;
  d = settings_to_dto(s, launcher_paths("/d"));
  EXPECT_EQ(d.java_path, "/c");
  EXPECT_EQ(d.on_game_start, "keep");
  EXPECT_EQ(d.jvm_preset, "mods");
  // The key order is fixed; memoryMb 6144 and resolution auto come from the default settings.
  EXPECT_EQ(json_text(write_settings_dto(d)),
            R"({"language":"Polski","onGameStart":"keep","autoUpdate":true,"showSnapshots":false,"reduceMotion":false,)"
            R"("autoMemory":true,"memoryMb":6144,"jvmPreset":"mods","customJvmArgs":"","managedJava":true,)"
            R"("javaPath":"/c","gameDirectory":"/d","resolution":"auto","fullscreen":false,"telemetry":false})");
  // What the bootstrap writes reads back as the same form.
  auto back = read_settings_dto(nlohmann::json::parse(json_text(write_settings_dto(d))));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, d);
}

class SaveSettings : public DataDir {};

// The save maps the form as apply_settings_form does: English becomes en-US and 40000 MB is
// clamped to 32768. It then writes the result and answers a JSON null on success.
TEST_F(SaveSettings, SavesTheMappedFormAndAnswersNull) {
  auto form = form_of(live());
  form.language = "English";
  form.memory_mb = 40000;
  auto r = save_launcher_settings(*state_, form);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(on_disk().settings.locale, "en-US");
  EXPECT_EQ(on_disk().settings.max_memory_mb, 32768u);
}

// Saving a form that was only displayed is not a no-op. The form shows the lowest-major path
// /jdk17, and the save stores it under the active profile's major, so 21 loses /jdk21.
TEST_F(SaveSettings, TheUnchangedFormMovesTheLowestPathToTheActiveMajor) {
  auto c = default_launcher_config();
  c.settings.managed_java = false;
  c.settings.custom_java_paths = {{17, "/jdk17"}, {21, "/jdk21"}};
  make_state(c);
  const SettingsDto shown = settings_to_dto(live().settings, paths_);
  ASSERT_EQ(shown.java_path, "/jdk17");
  ASSERT_TRUE(save_launcher_settings(*state_, shown).has_value());
  EXPECT_EQ(on_disk().settings.custom_java_paths, (std::map<std::uint8_t, std::string>{{17, "/jdk17"}, {21, "/jdk17"}}));
}

TEST_F(SaveSettings, AFailedSaveKeepsTheSettingsShownBefore) {
  auto form = form_of(live());
  form.language = "English";
  form.reduce_motion = true;
  // Saves fail only around this one call and are restored before any assertion can end the test.
  break_saves();
  auto r = save_launcher_settings(*state_, form);
  mend_saves();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(error_text(r.error()).starts_with("Nie można zapisać ")) << error_text(r.error());
  // The live config is still the default one, so the bootstrap keeps answering Polski and
  // reduceMotion false.
  EXPECT_EQ(live(), default_launcher_config());
  auto boot = get_launcher_bootstrap(*state_);
  ASSERT_TRUE(boot.has_value());
  EXPECT_EQ((*boot)["settings"]["language"], "Polski");
  EXPECT_EQ((*boot)["settings"]["reduceMotion"], false);
}

// Each round rebuilds the form from the live settings and sends 2048, 2049 and 2050 MB in turn.
// The last size is stored, and the fields the form never shows keep their values through all three
// saves.
TEST_F(SaveSettings, UnshownSettingsSurviveManySaves) {
  auto c = default_launcher_config();
  c.settings.min_memory_mb = 1536;
  c.settings.keep_launcher_open = false;
  c.settings.backup_before_repair = false;
  make_state(c);
  for (int i = 0; i < 3; ++i) {
    auto form = settings_to_dto(live().settings, paths_);
    form.memory_mb = 2048u + static_cast<std::uint32_t>(i);
    ASSERT_TRUE(save_launcher_settings(*state_, form).has_value());
  }
  auto s = on_disk().settings;
  EXPECT_EQ(s.min_memory_mb, 1536u);
  EXPECT_FALSE(s.keep_launcher_open);
  EXPECT_FALSE(s.backup_before_repair);
  EXPECT_EQ(s.max_memory_mb, 2050u);
}

}  // namespace
}  // namespace orvane
