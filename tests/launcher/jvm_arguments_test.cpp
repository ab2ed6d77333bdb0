// The launcher's own JVM options: one table from profile and settings to the list or the sentence.

#include <gtest/gtest.h>

#include "launcher/jvm_arguments.hpp"

namespace orvane::launcher {
namespace {

using Strings = std::vector<std::string>;

// One row: setup edits a default profile and settings; want holds the whole expected list, or
// error holds the expected message.
struct Case {
  const char* name;
  std::function<void(GameProfile&, LauncherSettings&)> setup;
  Strings want;       // whole list; empty when `error` is set
  std::string error;
};

// The six options that open every success row, in this order: heap minimum and maximum in MB, G1
// with its two flags, then the pause target. For example, fixed(512, 4096, 90) starts with
// -Xms512M and -Xmx4096M and ends with -XX:MaxGCPauseMillis=90.
Strings fixed(int xms, int xmx, int pause) {
  return {"-Xms" + std::to_string(xms) + "M", "-Xmx" + std::to_string(xmx) + "M", "-XX:+UseG1GC",
          "-XX:+ParallelRefProcEnabled", "-XX:+DisableExplicitGC", "-XX:MaxGCPauseMillis=" + std::to_string(pause)};
}
// Appends the parsed custom options after the fixed six, the shape of every row whose custom text
// is accepted.
Strings plus(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(JvmArguments, Table) {
  // Builds a setup that sets only the profile's custom text and required Java major (17 by
  // default). The major is what the CMS and generational ZGC rows turn on: CMS passes on 8 but not
  // 17, and ZGenerational needs 21.
  const auto custom = [](std::string text, std::uint8_t java = 17) {
    return [text, java](GameProfile& p, LauncherSettings&) {
      p.custom_jvm_args = text;
      p.required_java_major = java;
    };
  };
  // Custom text rules shown by the rows. Quotes group words with spaces and vanish. A backslash
  // before a quote escapes it, and other backslashes stay literal. Tabs, U+00A0 and U+3000
  // separate words, and a line feed separates outside quotes but is refused inside them. -XMX is
  // refused regardless of case, and -cp and --CLASS-PATH are refused while -cp=foo passes. In
  // de-duplication, the launcher's pause and G1 win, repeats are matched without case and the
  // first one is kept, while -XX:-UseG1GC survives beside +UseG1GC.
  const Case cases[] = {
      {"defaults use the recommendation", [](GameProfile&, LauncherSettings&) {}, fixed(512, 4096, 90), ""},
      {"override 900 refused", [](GameProfile& p, LauncherSettings&) { p.memory_override_mb = 900; }, {},
       "Pamięć JVM musi mieścić się w zakresie 1024\u201332768 MB"},
      {"override 40000 refused", [](GameProfile& p, LauncherSettings&) { p.memory_override_mb = 40000; }, {},
       "Pamięć JVM musi mieścić się w zakresie 1024\u201332768 MB"},
      {"override 32768 kept", [](GameProfile& p, LauncherSettings&) { p.memory_override_mb = 32768; },
       fixed(512, 32768, 90), ""},
      {"manyMods on 1.12.2", [](GameProfile& p, LauncherSettings& s) {
         // ManyMods on 1.12.2 raises the maximum from 4096 to 6144 and lowers the pause to 80.
         p.minecraft_version = "1.12.2";
         s.jvm_preset = JvmPreset::ManyMods;
       }, fixed(512, 6144, 80), ""},
      {"manyMods on 1.8.9", [](GameProfile& p, LauncherSettings& s) {
         // On 1.8.9 the profile's ManyMods keeps the maximum at 4096, yet the pause still drops to
         // 80.
         p.minecraft_version = "1.8.9";
         p.jvm_preset_override = JvmPreset::ManyMods;
       }, fixed(512, 4096, 80), ""},
      {"manyMods on 1.12 not capped", [](GameProfile& p, LauncherSettings& s) {
         // Plain "1.12" is not capped: the maximum goes to 8192, twice the 4096 recommendation.
         p.minecraft_version = "1.12";
         s.jvm_preset = JvmPreset::ManyMods;
       }, fixed(512, 8192, 80), ""},
      {"profile preset wins", [](GameProfile& p, LauncherSettings& s) {
         // The profile's Streaming preset beats the settings' ManyMods, giving 4096 and pause 100.
         s.jvm_preset = JvmPreset::ManyMods;
         p.jvm_preset_override = JvmPreset::Streaming;
       }, fixed(512, 4096, 100), ""},
      {"lowMemory", [](GameProfile&, LauncherSettings& s) { s.jvm_preset = JvmPreset::LowMemory; },
       fixed(512, 2048, 100), ""},
      {"minimum never above maximum", [](GameProfile&, LauncherSettings& s) {
         s.jvm_preset = JvmPreset::LowMemory;
         // LowMemory gives a 2048 maximum, so a 4096 minimum is cut to 2048 rather than exceeding
         // it.
         s.min_memory_mb = 4096;
       }, fixed(2048, 2048, 100), ""},
      {"manual: minimum message first", [](GameProfile&, LauncherSettings& s) {
         // Both values are out of range, yet the error names the minimum (200 is below 256), so
         // the minimum is checked first.
         s.automatic_memory = false;
         s.max_memory_mb = 800;
         s.min_memory_mb = 200;
       }, {}, "Minimalna pamięć JVM nie może być mniejsza niż 256 MB"},
      {"manual max", [](GameProfile&, LauncherSettings& s) {
         // With automatic memory off, the manual 3000 replaces the 4096 recommendation.
         s.automatic_memory = false;
         s.max_memory_mb = 3000;
         s.jvm_preset = JvmPreset::Balanced;
       }, fixed(512, 3000, 90), ""},
      {"quoted part keeps spaces", custom("-Dname=\"a b\"  -Dx=1"), plus(fixed(512, 4096, 90), {"-Dname=a b", "-Dx=1"}), ""},
      {"backslashes", custom("-Dpath=C:\\games \"-Dq=\\\"in\\\" \\n\" -De=x\\"),
       plus(fixed(512, 4096, 90), {"-Dpath=C:\\games", "-Dq=\"in\" \\n", "-De=x\\"}), ""},
      {"spaces only", custom(" \t\u00a0\u3000 "), fixed(512, 4096, 90), ""},
      {"two quotes only", custom("\"\""), fixed(512, 4096, 90), ""},
      {"empty profile text wins over settings", [](GameProfile& p, LauncherSettings& s) {
         // An empty profile string still counts as set and hides the settings text, unlike the
         // next row, where the profile leaves it untouched.
         p.custom_jvm_args = "";
         s.custom_jvm_args = "-Dfrom.settings=1";
       }, fixed(512, 4096, 90), ""},
      {"settings text", [](GameProfile&, LauncherSettings& s) { s.custom_jvm_args = "-Dfrom.settings=1"; },
       plus(fixed(512, 4096, 90), {"-Dfrom.settings=1"}), ""},
      {"NUL refused", custom(std::string("-Da=\0", 5)), {}, "Argumenty JVM zawierają niedozwolony znak"},
      {"line feed inside quotes", custom("\"-Da=\nb\""), {}, "Argumenty JVM zawierają niedozwolony znak"},
      {"line feed outside quotes separates", custom("-Da=1\n-Db=2"), plus(fixed(512, 4096, 90), {"-Da=1", "-Db=2"}), ""},
      {"open quote", custom("-Da=\"b"), {}, "Argumenty JVM zawierają niedomknięty cudzysłów"},
      {"-XMX4G", custom("-XMX4G"), {}, "Pamięć ustaw suwakiem; usuń -Xmx/-Xms z własnych argumentów"},
      {"-Xss2m accepted", custom("-Xss2m"), plus(fixed(512, 4096, 90), {"-Xss2m"}), ""},
      {"-cp refused", custom("-cp"), {}, "Własne argumenty nie mogą zastępować classpath ani pliku gry"},
      {"--class-path refused", custom("--CLASS-PATH"), {}, "Własne argumenty nie mogą zastępować classpath ani pliku gry"},
      {"-cp=foo accepted", custom("-cp=foo"), plus(fixed(512, 4096, 90), {"-cp=foo"}), ""},
      {"CMS on 17", custom("-XX:+UseConcMarkSweepGC", 17), {}, "CMS GC nie jest dostępny w Javie 17"},
      {"CMS on 8", custom("-XX:+UseConcMarkSweepGC", 8), plus(fixed(512, 4096, 90), {"-XX:+UseConcMarkSweepGC"}), ""},
      {"ZGC generational on 17", custom("-XX:+UseZGC -XX:+ZGenerational", 17), {}, "Generational ZGC wymaga Javy 21"},
      {"ZGC generational on 21", custom("-XX:+UseZGC -XX:+ZGenerational", 21),
       plus(fixed(512, 4096, 90), {"-XX:+UseZGC", "-XX:+ZGenerational"}), ""},
      {"de-duplication", custom("-Dfile.encoding=UTF-8 -XX:MaxGCPauseMillis=50 -xx:+useg1gc -XX:-UseG1GC "
                                "-DFILE.ENCODING=latin1"),
       plus(fixed(512, 4096, 90), {"-Dfile.encoding=UTF-8", "-XX:-UseG1GC"}), ""},
      {"first error wins", custom("-Xmx1G \"open"), {}, "Argumenty JVM zawierają niedomknięty cudzysłów"},
  };
  // Each row starts from a profile on 1.20.1 needing Java 17 and default settings. 4096 is passed
  // in as the recommended maximum that the defaults and presets work from.
  for (const auto& c : cases) {
    GameProfile p;
    p.minecraft_version = "1.20.1";
    p.required_java_major = 17;
    LauncherSettings s;
    c.setup(p, s);
    auto got = build_jvm_arguments(p, s, 4096);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
      // Validation failures carry no cause; the message alone is the whole error.
      EXPECT_FALSE(got.error().cause) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvane::launcher
