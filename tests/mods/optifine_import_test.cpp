// The OptiFine import checks: record, installer and profile to the installer path or a sentence.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "fakes/fixtures_install.hpp"
#include "fakes/zip_builder.hpp"
#include "mods/optifine_import.hpp"

namespace orvane::mods {
namespace {

namespace fs = std::filesystem;
using kestrun::fixtures::TempDir;
using kestrun::fixtures::write_bytes;
using orvane::fakes::make_zip;
using orvane::fakes::ZipEntry;
using orvane::fakes::ZipMethod;
using ojson = nlohmann::ordered_json;

std::string installer_zip(std::vector<std::string> names) {
  std::vector<ZipEntry> entries;
  // Every entry is stored uncompressed with the content "x", because only the entry names matter
  // to the installer check.
  for (auto& n : names) entries.push_back({n, "x", ZipMethod::stored});
  return make_zip(entries);
}

// One import as the mods commands would leave it, changed by a case.
struct Import {
  GameProfile profile;
  // The 1.8.9 in this name matches the profile version that the table loop sets.
  std::string file_name = "OptiFine_1.8.9_HD_U_M5.jar";
  // The optifine/ entry is what makes the unchanged "valid" case pass the installer check.
  std::string bytes = installer_zip({"META-INF/MANIFEST.MF", "net/minecraft/x.class", "optifine/Config.class"});
  std::function<void(ojson&)> edit_record;
  std::function<void(const fs::path& installer)> after;  // runs once everything is written
  bool write_record = true;
  bool write_installer = true;
};

Result<fs::path> run(const fs::path& instances, Import im) {
  // The sha1 and size are taken from im.bytes, so an unedited record matches the installer written
  // next to it.
  ojson record = {{"profileId", im.profile.id},
                  {"minecraftVersion", im.profile.minecraft_version},
                  {"fileName", im.file_name},
                  {"sha1", files::sha1_hex(im.bytes)},
                  {"size", im.bytes.size()},
                  {"enabled", true},
                  {"importedAt", "2026-12-14T10:00:00+00:00"}};
  if (im.edit_record) im.edit_record(record);
  // The record goes under <instances>/<id>/.orvane/ and the installer under
  // <instances>/<id>/optifine/, and validate_optifine_import reads both.
  if (im.write_record) write_bytes(instances / im.profile.id / ".orvane/optifine-import.json", record.dump(2));
  const fs::path installer = instances / im.profile.id / "optifine" / im.file_name;
  if (im.write_installer) write_bytes(installer, im.bytes);
  // This runs after both files are written, so it can alter the installer once its digest is
  // already in the record.
  if (im.after) im.after(installer);
  return validate_optifine_import(instances, im.profile);
}

TEST(OptiFineImport, Table) {
  const std::string prefix = "Zaimportowany";
  struct Case {
    const char* name;
    std::function<void(Import&)> setup;
    // A message ending in a space expects the installer path appended to it. This is used by the
    // missing-installer case.
    std::string error;  // empty: the installer path is answered
  } cases[] = {
      {"valid", [](Import&) {}, ""},
      {"pack setting is not looked at", [](Import& i) { i.profile.performance_pack = PerformancePack::Sodium; }, ""},
      {"only META-INF and net/minecraft",
       [](Import& i) { i.bytes = installer_zip({"META-INF/MANIFEST.MF", "net/minecraft/client/Main.class"}); },
       "Plik nie wygląda jak oryginalny instalator OptiFine"},
      {"empty archive", [](Import& i) { i.bytes = make_zip({}); }, "Plik nie wygląda jak oryginalny instalator OptiFine"},
      {"Patch/x", [](Import& i) { i.bytes = installer_zip({"META-INF/", "Patch/x"}); }, ""},
      {"NET/OptiFine/", [](Import& i) { i.bytes = installer_zip({"NET/OptiFine/a.class"}); }, ""},
      {"plain text file", [](Import& i) { i.bytes = "not a zip"; }, "Nieprawidłowy plik OptiFine JAR"},
      {"name of another version",
       [](Import& i) {
         // Profile 1.8.8 with a file named for 1.8.9 is refused. The neighbouring dash case shows
         // an underscore must follow the token.
         i.profile.minecraft_version = "1.8.8";
         i.file_name = "OptiFine_1.8.9_HD.jar";
       },
       "Nazwa pliku nie wskazuje na OptiFine dla Minecraft 1.8.8"},
      {"token anywhere in the name",
       [](Import& i) {
         // A lower-case prefix, upper-case OPTIFINE and the name 1.8.88 still pass for 1.8.8. So
         // the token is found anywhere, its case is ignored, and digits may follow the version.
         i.profile.minecraft_version = "1.8.8";
         i.file_name = "preview_OPTIFINE_1.8.88.jar";
       },
       ""},
      {"dash instead of underscore", [](Import& i) { i.file_name = "OptiFine-1.8.9.jar"; },
       "Nazwa pliku nie wskazuje na OptiFine dla Minecraft 1.8.9"},
      {"upper-case sha1",
       [](Import& i) {
         // Upper-case hex passes, so the sha1 comparison ignores case. In the next cases, size 0
         // and 1073741825 are refused and 1073741824 passes the record check before failing
         // against the real size. The sha1 must be exactly 40 hex digits.
         i.edit_record = [](ojson& r) {
           std::string s = r["sha1"];
           for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
           r["sha1"] = s;
         };
       },
       ""},
      {"size 0", [](Import& i) { i.edit_record = [](ojson& r) { r["size"] = 0; }; },
       "Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku"},
      {"size 1073741825", [](Import& i) { i.edit_record = [](ojson& r) { r["size"] = 1073741825; }; },
       "Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku"},
      {"size 1073741824 accepted, then compared",
       [](Import& i) { i.edit_record = [](ojson& r) { r["size"] = 1073741824; }; },
       "Zaimportowany plik OptiFine został zmieniony; usuń go i zaimportuj ponownie"},
      {"39-digit sha1", [](Import& i) { i.edit_record = [](ojson& r) { r["sha1"] = std::string(39, 'a'); }; },
       "Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku"},
      {"sha1 not hex", [](Import& i) { i.edit_record = [](ojson& r) { r["sha1"] = std::string(39, 'a') + "g"; }; },
       "Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku"},
      {"other profileId before enabled",
       [](Import& i) {
         i.edit_record = [](ojson& r) {
           r["profileId"] = "other";
           r["enabled"] = false;
         };
       },
       "Manifest OptiFine ma nieprawidłowy identyfikator profilu"},
      {"unknown key", [](Import& i) { i.edit_record = [](ojson& r) { r["extra"] = {1, 2}; }; }, ""},
      {"missing importedAt", [](Import& i) { i.edit_record = [](ojson& r) { r.erase("importedAt"); }; },
       "missing field `importedAt` at line 8 column 1"},
      {"file name climbing", [](Import& i) { i.edit_record = [](ojson& r) { r["fileName"] = "../OptiFine_1.8.9.jar"; }; },
       "Nieprawidłowa nazwa pliku moda"},
      {"disabled", [](Import& i) { i.edit_record = [](ojson& r) { r["enabled"] = false; }; },
       "Zaimportowany OptiFine jest wyłączony"},
      {"other version", [](Import& i) { i.edit_record = [](ojson& r) { r["minecraftVersion"] = "1.12.2"; }; },
       "Zaimportowany OptiFine jest przeznaczony dla Minecraft 1.12.2, nie 1.8.9"},
      {"missing installer", [](Import& i) { i.write_installer = false; }, "Brakuje zaimportowanego pliku OptiFine: "},
      {"changed installer",
       [](Import& i) {
         // Flipping one bit near the end of the file changes its sha1, so the file no longer
         // matches the record.
         i.after = [](const fs::path& p) {
           std::string b = kestrun::fixtures::read_bytes(p);
           b[b.size() - 3] ^= 1;
           write_bytes(p, b);
         };
       },
       "Zaimportowany plik OptiFine został zmieniony; usuń go i zaimportuj ponownie"},
      {"no record", [](Import& i) { i.write_record = false; }, "Najpierw zaimportuj lokalny plik OptiFine dla Minecraft 1.8.9"},
      {"fabric profile", [](Import& i) { i.profile.loader = ProfileLoader::Fabric; },
       "Ten profil nie korzysta z lokalnego OptiFine"},
      {"vanilla 1.12", [](Import& i) { i.profile.minecraft_version = "1.12"; }, "Ten profil nie korzysta z lokalnego OptiFine"},
      {"vanilla 1.8", [](Import& i) { i.profile.minecraft_version = "1.8"; }, "Ten profil nie korzysta z lokalnego OptiFine"},
      {"match beyond 10000 entries",
       [](Import& i) {
         // The optifine/ entry is placed 10001st and is not found, so the check looks at no more
         // than the first 10000 entries.
         std::vector<std::string> names;
         for (int k = 0; k < 10000; ++k) names.push_back("a/" + std::to_string(k));
         names.push_back("optifine/late.class");
         i.bytes = installer_zip(names);
       },
       "Plik nie wygląda jak oryginalny instalator OptiFine"},
  };
  // Each case gets a fresh folder and starts from profile "of": Vanilla, 1.8.9 and the
  // OptiFineImport pack.
  for (const auto& c : cases) {
    TempDir instances;
    Import im;
    im.profile.id = "of";
    im.profile.minecraft_version = "1.8.9";
    im.profile.loader = ProfileLoader::Vanilla;
    im.profile.performance_pack = PerformancePack::OptiFineImport;
    c.setup(im);
    // The file name is copied before im is moved into run, because the expected path needs it
    // afterwards.
    const std::string file_name = im.file_name;
    auto r = run(instances.path(), std::move(im));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().chain_text();
      EXPECT_EQ(*r, instances / "of/optifine" / file_name) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      // For the missing installer, the message is the fixed text followed by
      // <instances>/of/optifine/<file_name>.
      if (c.error.back() == ' ') EXPECT_EQ(r.error().message, c.error + (instances / "of/optifine" / file_name).string()) << c.name;
      else EXPECT_EQ(r.error().message, c.error) << c.name;
    }
  }
}

TEST(OptiFineImport, AnEntryTheReaderCannotOpenEndsTheCheckWithItsError) {
  TempDir dir;
  std::string bytes = installer_zip({"optifine/x"});
  // Mark the one entry encrypted in both headers.
  for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
    // The ZIP local header keeps its flags at offset 6 and the central header at offset 8. sig[2]
    // tells the two apart, and bit 0 is the encryption flag.
    const std::size_t at = bytes.find(sig) + (sig[2] == 3 ? 6 : 8);
    bytes[at] |= 1;
  }
  write_bytes(dir / "OptiFine_1.12.2_HD_U_G5.jar", bytes);
  auto r = check_optifine_installer(dir / "OptiFine_1.12.2_HD_U_G5.jar", "1.12.2");
  ASSERT_FALSE(r);
  // The reader's own error message is passed through unchanged, instead of the not-an-installer
  // sentence.
  EXPECT_EQ(r.error().message, "zip entry optifine/x is encrypted");
}

TEST(OptiFineImport, FileNames) {
  EXPECT_EQ(file_name_utf8("/a/OptiFine_1.12.2.jar").value(), "OptiFine_1.12.2.jar");
  // A trailing slash still yields the last component of the path.
  EXPECT_EQ(file_name_utf8("/a/b/").value(), "b");
  // A dot name, a double-dot name, the root, an empty path and an invalid UTF-8 byte all share one
  // message.
  for (const char* bad : {"/a/..", "/a/.", "/", "", "/a/\xff.jar"})
    EXPECT_EQ(file_name_utf8(bad).error().message, "Nazwa pliku nie jest prawidłowym UTF-8") << bad;
  EXPECT_EQ(optifine_import_path("/i", "bad id").error().message, "Nieprawidłowy identyfikator profilu");
  EXPECT_EQ(profile_optifine_dir("/i", "p").value(), fs::path("/i/p/optifine"));
}

TEST(OptiFineImport, NoRecordIsNone) {
  TempDir dir;
  // A missing record file is not an error here: it loads as nullopt, while
  // validate_optifine_import turns the same absence into a message.
  auto r = load_optifine_import(dir.path(), "p");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::nullopt);
}

}  // namespace
}  // namespace orvane::mods
