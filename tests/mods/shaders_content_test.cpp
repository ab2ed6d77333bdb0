/*
 * Tests the records and text rewrites behind shader and Modrinth content commands. It covers
 * loading and saving the per-profile Modrinth content manifest and checking that a recorded file
 * sits in the folder its type expects. It also covers rewriting optionsshaders.txt and
 * iris.properties line by line, and the activate and disable commands that write both files. The
 * iris.properties rewrite is pinned by golden texts. When built with a Java development kit, it is
 * also checked by a Java program that reads each before, after and choice triple.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods/modrinth_content.hpp"
#include "mods/shaders.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using namespace testing;

// The project id, slug and title are all set to project, with version "v1", number "1.0" and a
// fixed install time.
ModrinthContentRecord content(std::string project, std::string type, std::string file) {
  return {project, project, project, type, "v1", "1.0", file, "2026-12-14T18:00:00+00:00"};
}

// Fixture with one Fabric profile, p1. load_error writes the given text to the manifest path and
// returns "" on a good load or the error text.
class ContentRecord : public ModsState {
 protected:
  void SetUp() override {
    ModsState::SetUp();
    with_profiles({fabric("p1")});
  }
  fs::path file() { return *modrinth_content_manifest_path(instances(), "p1"); }
  std::string load_error(std::string_view text, const GameProfile& p = fabric("p1")) {
    write_bytes(file(), text);
    auto m = load_modrinth_content_manifest(instances(), p);
    return m ? "" : m.error().message;
  }
};

TEST_F(ContentRecord, LoaderTable) {
  // With no file, the load succeeds with an empty schema-1 manifest for the profile's id and
  // Minecraft version. A folder at that path loads the same way.
  auto empty = load_modrinth_content_manifest(instances(), fabric("p1"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, (ModrinthContentManifest{1, "p1", "1.21.11", {}}));
  std::filesystem::create_directories(file());
  EXPECT_TRUE(load_modrinth_content_manifest(instances(), fabric("p1")).has_value()) << "a folder in its place";
  std::filesystem::remove(file());

  auto doc = [](std::string_view schema, std::string_view mc, std::string_view entry) {
    return fmt::format(R"({{"schemaVersion": {}, "profileId": "p1", "minecraftVersion": "{}", "entries": [{}]}})",
                       schema, mc, entry);
  };
  const std::string entry =
      R"({"projectId": "AANobbMI", "slug": "s", "title": "t", "projectType": "mod", "versionId": "v",)"
      R"( "versionNumber": "1", "fileName": "a.jar", "installedAt": "x"})";
  // Replaces the first occurrence of from in the sample entry. from must occur there.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string e = entry;
    e.replace(e.find(from), from.size(), to);
    return e;
  };
  std::string corrupt = "Uszkodzony manifest Modrinth " + file().string();
  struct Case {
    std::string text;
    std::string error;
  };
  // Schema 0 and trailing whitespace are accepted; schema 2 or another Minecraft version is a
  // mismatch. Project type must be exact, lowercase and not "shaders". A missing key, a duplicated
  // key or trailing text gives the corrupt message with the file's path.
  const Case cases[] = {
      {doc("0", "1.21.11", entry), ""},
      {doc("1", "1.21.11", entry) + "\n ", ""},
      {doc("2", "1.21.11", entry), "Manifest Modrinth nie pasuje do wybranego profilu"},
      {doc("1", "1.21.10", entry), "Manifest Modrinth nie pasuje do wybranego profilu"},
      {doc("1", "1.21.11", with("\"mod\"", "\"Mod\"")), "Manifest Modrinth zawiera nieprawidłowy typ projektu"},
      {doc("1", "1.21.11", with("\"mod\"", "\"shaders\"")), "Manifest Modrinth zawiera nieprawidłowy typ projektu"},
      {doc("1", "1.21.11", with("AANobbMI", "a.b")), "Nieprawidłowy identyfikator projektu Modrinth"},
      {doc("1", "1.21.11", with("a.jar", "a\\nb.jar")), "Nieprawidłowa nazwa pliku moda"},
      {doc("1", "1.21.11", with(", \"installedAt\": \"x\"", "")), corrupt},
      {doc("1", "1.21.11", with("\"slug\": \"s\"", "\"slug\": \"s\", \"slug\": \"t\"")), corrupt},
      {doc("1", "1.21.11", entry) + "x", corrupt},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.error) << c.text;

  // Unknown keys are read and dropped at the next save; the file has no final newline.
  write_bytes(file(), doc("1", "1.21.11", with("\"slug\": \"s\"", "\"slug\": \"s\", \"extra\": 1")).insert(1, "\"x\": [], "));
  auto m = load_modrinth_content_manifest(instances(), fabric("p1"));
  ASSERT_TRUE(m.has_value());
  ASSERT_TRUE(save_modrinth_content_manifest(instances(), *m).has_value());
  std::string saved = read_bytes(file());
  EXPECT_TRUE(saved.starts_with("{\n  \"schemaVersion\": 1,\n  \"profileId\": \"p1\",")) << saved;
  // Output uses two-space indentation and ends at the closing brace without a newline.
  EXPECT_TRUE(saved.ends_with("\n    }\n  ]\n}"));
  EXPECT_EQ(saved.find("extra"), std::string::npos);
  // Only the manifest is left in its folder, so saving leaves no temporary file behind.
  EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{"modrinth-content.json"});
}

TEST_F(ContentRecord, Presence) {
  fs::path game = instances() / "p1" / "game";
  write_bytes(game / "mods-disabled" / "off.jar", "x");
  write_bytes(game / "mods-disabled" / "pack.zip", "x");
  write_bytes(game / "shaderpacks" / "real.zip", "x");
  std::filesystem::create_directories(game / "mods");
  std::filesystem::create_symlink(game / "shaderpacks" / "real.zip", game / "mods" / "link.jar");
  // A mod counts as present in mods-disabled too. A shader counts only in shaderpacks.
  EXPECT_TRUE(content_file_present(instances(), "p1", content("A", "mod", "off.jar")));
  EXPECT_FALSE(content_file_present(instances(), "p1", content("A", "shader", "pack.zip")));
  EXPECT_TRUE(content_file_present(instances(), "p1", content("A", "shader", "real.zip")));
  // A symlink in mods is not counted, even though its target exists. The profile id "../x" is
  // refused.
  EXPECT_FALSE(content_file_present(instances(), "p1", content("A", "mod", "link.jar")));
  EXPECT_FALSE(content_file_present(instances(), "../x", content("A", "mod", "off.jar")));
}

TEST(ShaderOptions, GoldenTexts) {
  struct Case {
    const char* what;
    std::string before;
    const char* value;
    std::string after;
  };
  // Every exact "shaderPack=" line is removed and the new one appended at the end. CRLF becomes LF
  // and blank lines stay. A leading space or different case is not a match, so those lines stay.
  const Case cases[] = {
      {"no file", "", "pack.zip", "shaderPack=pack.zip\n"},
      {"CRLF and blank lines kept",
       "antialiasingLevel=0\r\n\r\nshaderPack=old.zip\r\nsunPathRotation=0\r\n", "pack.zip",
       "antialiasingLevel=0\n\nsunPathRotation=0\nshaderPack=pack.zip\n"},
      {"two shader lines", "shaderPack=a.zip\nx=1\nshaderPack=b.zip", "c.zip", "x=1\nshaderPack=c.zip\n"},
      {"not shader lines", " shaderPack=a.zip\nshaderpack=b.zip\n", "c.zip",
       " shaderPack=a.zip\nshaderpack=b.zip\nshaderPack=c.zip\n"},
      {"OFF twice", "shaderPack=OFF\n", "OFF", "shaderPack=OFF\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_shader_options(c.before, c.value), c.after) << c.what;
}

// A pack of nullopt leaves shaderPack as it stands. enable always sets enableShaders.
struct IrisCase {
  const char* what;
  std::string before;
  std::optional<std::string> pack;
  bool enable;
  std::string after;
};

std::vector<IrisCase> iris_cases() {
  const std::string iris_written =
      "#This file stores configuration options for Iris, such as the currently active shaderpack\n"
      "disableUpdateMessage=false\n"
      "enableShaders=false\n"
      "shaderPack=Old Pack.zip\n"
      "maxShadowRenderDistance=32\n";
  return {
      {"no file", "", " lead.zip", true, "shaderPack=\\ lead.zip\nenableShaders=true\n"},
      {"Iris's own file: both keys replaced where they stand", iris_written, "New Pack.zip", true,
       "#This file stores configuration options for Iris, such as the currently active shaderpack\n"
       "disableUpdateMessage=false\n"
       "enableShaders=true\n"
       "shaderPack=New Pack.zip\n"
       "maxShadowRenderDistance=32\n"},
      {"switching off keeps the pack", iris_written, std::nullopt, false, iris_written},
      {"CRLF, separators, a continued value kept, a continued duplicate dropped",
       "#Iris configuration\r\n"
       "shaderPack=Old Pack.zip\r\n"
       "  enableShaders = false\r\n"
       "colorSpace=SRGB\\\r\n"
       "  enableShaders=true\r\n"
       "enableShaders:true\\\r\n"
       "  dropped-too\r\n",
       "Zażółć: #1=ok😀.zip", true,
       "#Iris configuration\r\n"
       "shaderPack=Za\\u017C\\u00F3\\u0142\\u0107\\: \\#1\\=ok\\uD83D\\uDE00.zip\r\n"
       "enableShaders=true\r\n"
       "colorSpace=SRGB\\\r\n"
       "  enableShaders=true\r\n"},
      {"comments, escaped and split keys, CR alone",
       "# shaderPack=comment\\\r! enableShaders=comment\renable\\u0053haders true\rshader\\\r  Pack=b.zip\r",
       "c.zip", true, "# shaderPack=comment\\\r! enableShaders=comment\renableShaders=true\rshaderPack=c.zip\r"},
      {"last line without terminator, latin-1 bytes and an escaped backslash kept",
       "name=\xe9t\xe9\r\nkey=ends\\\\\r\nb=2", "y.zip", false,
       "name=\xe9t\xe9\r\nkey=ends\\\\\r\nb=2\r\nshaderPack=y.zip\r\nenableShaders=false\r\n"},
      // A continuation left open by the last line would swallow the first added line; an empty
      // line closes it, so that line's value stays empty as Java reads it.
      {"open continuation, LF", "x=\\\n", "p.zip", true, "x=\\\n\nshaderPack=p.zip\nenableShaders=true\n"},
      {"open continuation, CRLF", "a=1\r\nx=\\\r\n", std::nullopt, true,
       "a=1\r\nx=\\\r\n\r\nenableShaders=true\r\n"},
      {"open continuation, CR", "x=\\\r", std::nullopt, false, "x=\\\r\renableShaders=false\r"},
      {"open continuation, no terminator", "x=\\", std::nullopt, true, "x=\\\n\nenableShaders=true\n"},
      {"open after a joined line", "x=a\\\n  b\\\n", std::nullopt, true, "x=a\\\n  b\\\n\nenableShaders=true\n"},
      {"three backslashes are open", "x=\\\\\\\n", std::nullopt, true, "x=\\\\\\\n\nenableShaders=true\n"},
      {"an open setting line is replaced whole", "enableShaders=\\\n", std::nullopt, true, "enableShaders=true\n"},
      // Java takes CR LF as one line end whatever the file's other lines use, so the empty line
      // after a lone CR must not begin with LF.
      {"open continuation, lone CR in an LF file", "a=1\nb=2\\\r", "p.zip", true,
       "a=1\nb=2\\\r\n\nshaderPack=p.zip\nenableShaders=true\n"},
      {"open continuation, CR LF in an LF file", "a=1\nb=2\\\r\n", std::nullopt, true,
       "a=1\nb=2\\\r\n\nenableShaders=true\n"},
      {"open continuation, blanks after it", "b=2\\\n  ", std::nullopt, true, "b=2\\\n  \nenableShaders=true\n"},
      // A last line that is only a backslash is the empty key; "=" keeps it once lines follow.
      {"lone backslash, LF", "a=1\n\\\n", std::nullopt, true, "a=1\n\\\n=\nenableShaders=true\n"},
      {"lone backslash, CR in a CR LF file", "a=1\r\n\\\r", std::nullopt, false,
       "a=1\r\n\\\r=\r\nenableShaders=false\r\n"},
      {"lone backslash, no terminator", "\\", "p.zip", true, "\\\n=\nshaderPack=p.zip\nenableShaders=true\n"},
      // ... but not after CR LF, where Java reads no entry at all.
      {"lone backslash, CR LF", "a=1\n\\\r\n", std::nullopt, true, "a=1\n\\\r\nenableShaders=true\n"},
      {"a comment after an empty continuation", "\\\n#x\nenableShaders=false\n", std::nullopt, true,
       "\\\n#x\nenableShaders=true\n"},
      // Java refuses the whole file for a malformed \u escape: such a line stays only as a comment.
      {"malformed escape in a value", "a=1\nbad=\\u12\nenableShaders=false\n", "p.zip", true,
       "a=1\n#bad=\\u12\nenableShaders=true\nshaderPack=p.zip\n"},
      {"malformed escape ending a key", "a\\u=0000\r\n", std::nullopt, true, "#a\\u=0000\r\nenableShaders=true\r\n"},
      {"malformed escape in a setting line", "shaderPack=\\uZZZZ.zip\n", "p.zip", true,
       "#shaderPack=\\uZZZZ.zip\nshaderPack=p.zip\nenableShaders=true\n"},
      {"malformed escape in a continued line, every physical line commented", "k=\\u0\\\r\n  0\\\r  1\r\nb=2\n",
       std::nullopt, false, "#k=\\u0\\\r\n#  0\\\r#  1\r\nb=2\nenableShaders=false\r\n"},
      {"malformed escape left open at the end", "x=\\u1\\\n", std::nullopt, true, "#x=\\u1\\\nenableShaders=true\n"},
      {"escaped backslash before u, and a whole escape, kept", "p=\\\\u12\nq=\\u0041\n", std::nullopt, true,
       "p=\\\\u12\nq=\\u0041\nenableShaders=true\n"},
  };
}

TEST(IrisProperties, GoldenTexts) {
  for (const auto& c : iris_cases()) EXPECT_EQ(rewrite_iris_properties(c.before, c.pack, c.enable), c.after) << c.what;
}

// Java's own reader sees each rewrite as the old file with the choice put in: the cases above
// and texts made of the pieces on which readings part (backslashes, every line end, blanks,
// comments, escaped and split keys).
TEST(IrisProperties, JavaReadsTheOldFileWithTheChoice) {
#if !defined(ORVANE_PROPERTIES_CHECK_JAR) || !defined(ORVANE_JAVA)
  GTEST_SKIP() << "built without a Java development kit";
#else
  std::vector<IrisCase> cases = iris_cases();
  // The backslash appears three times so runs of odd and even length are common. Line ends,
  // blanks, separators, comment marks, escaped and split keys, a latin-1 byte and a malformed
  // escape are the pieces where readings differ.
  const char* pieces[] = {"\\", "\\", "\\", "\r", "\n", "\r\n", " ", "\t", "\f", "a", "=", ":", "#", "!",
                          "x", "shaderPack", "enableShaders", "\\u0073", "shader\\\n Pack", "\xe9", "\\u0g"};
  // A fixed seed makes the 3000 generated texts the same on every run.
  std::mt19937 random(40);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    // random() % 9 gives 0 to 8 pieces per text, so empty texts are included.
    for (auto k = random() % 9; k > 0; --k) text += pieces[random() % std::size(pieces)];
    std::optional<std::string> pack;
    // The pack name holds a space, backslash, colon, equals sign, hash and a two-byte UTF-8
    // character, each of which needs escaping.
    if (random() % 2) pack = "P a\\c:k=#\xc5\xbc.zip";
    bool enable = random() % 2;
    // The expected text is the rewrite's own output; the Java side alone judges it.
    cases.push_back({"", text, pack, enable, rewrite_iris_properties(text, pack, enable)});
  }
  TempDir dir;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    // Three files per case, named by index: the old text, the rewrite, and the choice. The choice
    // is the pack (empty when none) and then true or false.
    write_bytes(dir / fmt::format("{}.before", n), c.before);
    write_bytes(dir / fmt::format("{}.after", n), c.after);
    write_bytes(dir / fmt::format("{}.choice", n), fmt::format("{}\n{}\n", c.pack.value_or(""), c.enable));
  }
  // Paths are single-quoted for the shell, and stderr is merged so a failure shows the Java
  // output.
  std::string cmd = fmt::format("'{}' -cp '{}' orvane.PropertiesCheck '{}' {} 2>&1", ORVANE_JAVA,
                                ORVANE_PROPERTIES_CHECK_JAR, dir.path().string(), cases.size());
  std::string output;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  while (std::size_t got = std::fread(buf, 1, sizeof buf, p)) output.append(buf, got);
  EXPECT_EQ(::pclose(p), 0) << output;
  // Some old files hold a line that Java refuses; their rewrites must read all the same.
  std::size_t refused = output.rfind("refused ");
  ASSERT_NE(refused, std::string::npos) << output;
  // The 8 skips the length of "refused ", so atoi reads the count that follows. It must be above
  // zero, so refused old files were really exercised.
  EXPECT_GT(std::atoi(output.c_str() + refused + 8), 0) << output;
#endif
}

class ShaderCommands : public ModsState {
 protected:
  void SetUp() override {
    ModsState::SetUp();
    with_profiles({optifine("old", "1.8.9")});
    // An OptiFine 1.8.9 profile with a recorded shader Pack.zip that really exists in shaderpacks.
    ModrinthContentManifest m{1, "old", "1.8.9", {content("SHADERID", "shader", "Pack.zip")}};
    ASSERT_TRUE(save_modrinth_content_manifest(instances(), m).has_value());
    write_bytes(game() / "shaderpacks" / "Pack.zip", "x");
  }
  fs::path game() { return instances() / "old" / "game"; }
  std::string activate(std::string_view name) {
    auto s = activate_modrinth_shader(*state, "old", name);
    return s ? "" : s.error().message;
  }
};

TEST_F(ShaderCommands, ActivateAndDisable) {
  // The name lookup is case-sensitive. A name with a newline is refused before either options file
  // is written.
  EXPECT_EQ(activate("pack.zip"), "Nie znaleziono zainstalowanego shadera");
  EXPECT_EQ(activate("Pack.zip\nshaderPack=x"), "Nieprawidłowa nazwa pliku moda");
  EXPECT_FALSE(std::filesystem::exists(game() / "optionsshaders.txt"));
  // The old first line begins with two non-UTF-8 bytes. After activation the file holds only the
  // new line, and iris.properties is created with both keys.
  write_bytes(game() / "optionsshaders.txt", "\xff\xfeshaderPack=x\n");
  EXPECT_EQ(activate("Pack.zip"), "");
  EXPECT_EQ(read_bytes(game() / "optionsshaders.txt"), "shaderPack=Pack.zip\n");
  EXPECT_EQ(read_bytes(game() / "config" / "iris.properties"), "shaderPack=Pack.zip\nenableShaders=true\n");
  auto active = read_active_shader_pack(game());
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(*active, "Pack.zip");

  // Disabling twice gives the same files. iris.properties keeps the pack name and only switches
  // enableShaders off.
  ASSERT_TRUE(disable_modrinth_shader(*state, "old").has_value());
  ASSERT_TRUE(disable_modrinth_shader(*state, "old").has_value());
  EXPECT_EQ(read_bytes(game() / "optionsshaders.txt"), "shaderPack=OFF\n");
  EXPECT_EQ(read_bytes(game() / "config" / "iris.properties"), "shaderPack=Pack.zip\nenableShaders=false\n");

  // An iris.properties that cannot be read fails the choice before optionsshaders.txt changes.
  std::filesystem::remove(game() / "config" / "iris.properties");
  // A folder at iris.properties makes activation fail, and optionsshaders.txt still reads OFF.
  // This shows iris.properties is handled before optionsshaders.txt is written.
  std::filesystem::create_directories(game() / "config" / "iris.properties");
  EXPECT_NE(activate("Pack.zip"), "");
  EXPECT_EQ(read_bytes(game() / "optionsshaders.txt"), "shaderPack=OFF\n");
  std::filesystem::remove(game() / "config" / "iris.properties");

  std::filesystem::remove(game() / "shaderpacks" / "Pack.zip");
  // A record whose file is gone gets its own message and changes nothing.
  EXPECT_EQ(activate("Pack.zip"), "Plik shadera już nie istnieje");
  EXPECT_EQ(read_bytes(game() / "optionsshaders.txt"), "shaderPack=OFF\n");
  EXPECT_EQ(disable_modrinth_shader(*state, "nope").error().message, "Nie znaleziono wybranego profilu");
}

TEST(ActiveShaderPack, Lines) {
  struct Case {
    const char* text;
    std::optional<std::string> active;
  };
  // In these cases, OFF or an empty value means no pack. The value is trimmed of spaces and CR,
  // and the first other value wins. The key must match exactly, and lowercase "off" is a pack
  // name.
  const Case cases[] = {
      {"shaderPack=OFF\n", std::nullopt},
      {"shaderPack=\n", std::nullopt},
      {"shaderPack=OFF\nshaderPack=  Pack.zip \r\n", "Pack.zip"},
      {"shaderPack =a.zip\nShaderPack=b.zip\n", std::nullopt},
      {"x=1\r\nshaderPack=c.zip\r\nshaderPack=d.zip", "c.zip"},
      {"shaderPack=off\n", "off"},
  };
  TempDir tmp;
  EXPECT_EQ(*read_active_shader_pack(tmp.path()), std::nullopt) << "no file";
  for (const auto& c : cases) {
    write_bytes(tmp / "optionsshaders.txt", c.text);
    auto a = read_active_shader_pack(tmp.path());
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, c.active) << c.text;
  }
  write_bytes(tmp / "optionsshaders.txt", "shaderPack=\xff.zip\n");
  // A value that is not valid UTF-8 makes the read fail rather than return a name.
  EXPECT_FALSE(read_active_shader_pack(tmp.path()).has_value());
}

}  // namespace
}  // namespace orvane::mods
