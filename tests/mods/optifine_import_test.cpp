#include "launcher/optifine_import.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "mods/mod_actions.hpp"
#include "mods_fixture.hpp"

namespace orvane::launcher {
namespace {

using namespace mods::testing;

class OptiFineRecord : public ModsState {
 protected:
  OptiFineImport record{"old", "1.12.2", "OptiFine_1.12.2_HD_U_G5.jar", "", 0, true, "2026-12-14T18:00:00+00:00"};
  fs::path installer() { return instances() / "old" / "optifine" / record.file_name; }
  void SetUp() override {
    ModsState::SetUp();
    with_profiles({optifine("old")});
    fakes::write_zip(installer(), {{"notes.txt", "x"}, {"OptiFine/Installer.class", "a"}});
    std::string bytes = read_bytes(installer());
    record.sha1 = files::sha1_hex(bytes);
    record.size = bytes.size();
  }
  std::string validate(const OptiFineImport& r, GameProfile p = optifine("old")) {
    EXPECT_TRUE(mods::write_optifine_import(*optifine_import_path(instances(), "old"), r).has_value());
    auto v = validate_optifine_import(instances(), p);
    return v ? "" : v.error().message;
  }
};

TEST_F(OptiFineRecord, ChecksInOrder) {
  EXPECT_EQ(*optifine_import_path("/i", "old"), fs::path("/i/old/.orvane/optifine-import.json"));
  EXPECT_EQ(*profile_optifine_dir("/i", "old"), fs::path("/i/old/optifine"));
  EXPECT_EQ(validate_optifine_import(instances(), optifine("old")).error().message,
            "Najpierw zaimportuj lokalny plik OptiFine dla Minecraft 1.12.2");

  EXPECT_EQ(validate(record), "");
  OptiFineImport upper = record;
  upper.sha1 = text::ascii_lower(upper.sha1);
  for (auto& c : upper.sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(validate(upper), "");

  struct Case {
    const char* what;
    void (*edit)(OptiFineImport&);
    const char* error;
  };
  const Case cases[] = {
      {"bad name beats profile", [](OptiFineImport& r) { r.file_name = "../x.jar"; r.profile_id = "x"; },
       "Nieprawidłowa nazwa pliku moda"},
      {"profile", [](OptiFineImport& r) { r.profile_id = "OLD"; r.size = 0; },
       "Manifest OptiFine ma nieprawidłowy identyfikator profilu"},
      {"size 0", [](OptiFineImport& r) { r.size = 0; }, "Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku"},
      {"size past 1 GiB", [](OptiFineImport& r) { r.size = 1073741825; },
       "Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku"},
      {"sha1 of 39", [](OptiFineImport& r) { r.sha1.pop_back(); },
       "Manifest OptiFine zawiera nieprawidłową sumę lub rozmiar pliku"},
      {"off", [](OptiFineImport& r) { r.enabled = false; }, "Zaimportowany OptiFine jest wyłączony"},
      {"version", [](OptiFineImport& r) { r.minecraft_version = "1.8.9"; },
       "Zaimportowany OptiFine jest przeznaczony dla Minecraft 1.8.9, nie 1.12.2"},
      {"changed", [](OptiFineImport& r) { r.sha1[0] = r.sha1[0] == 'a' ? 'b' : 'a'; },
       "Zaimportowany plik OptiFine został zmieniony; usuń go i zaimportuj ponownie"},
      {"1 GiB accepted but differs", [](OptiFineImport& r) { r.size = 1073741824; },
       "Zaimportowany plik OptiFine został zmieniony; usuń go i zaimportuj ponownie"},
  };
  for (const auto& c : cases) {
    OptiFineImport r = record;
    c.edit(r);
    EXPECT_EQ(validate(r), c.error) << c.what;
  }

  GameProfile fabric_profile = optifine("old");
  fabric_profile.loader = ProfileLoader::Fabric;
  EXPECT_EQ(validate(record, fabric_profile), "Ten profil nie korzysta z lokalnego OptiFine");
  GameProfile plain = optifine("old");
  plain.performance_pack = PerformancePack::Vanilla;
  EXPECT_EQ(validate(record, plain), "") << "the pack is not looked at";
  fs::remove(installer());
  EXPECT_EQ(validate(record), "Brakuje zaimportowanego pliku OptiFine: " + installer().string());

  write_bytes(*optifine_import_path(instances(), "old"), R"({"profileId": "old"})");
  EXPECT_NE(load_optifine_import(instances(), "old").error().message.find("missing field"), std::string::npos);
  EXPECT_EQ(file_name_utf8("/a/\xff.jar").error().message, "Nazwa pliku nie jest prawidłowym UTF-8");
  EXPECT_EQ(*file_name_utf8("/a/b.jar"), "b.jar");
}

}  // namespace
}  // namespace orvane::launcher
