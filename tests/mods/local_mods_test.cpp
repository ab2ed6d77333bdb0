/*
 * Checks listing, toggling, importing and removing of a profile's mods on the ModsState fixture,
 * whose helpers make profiles, write jars into the mods and disabled folders and save pack
 * records. scan_profile_mods builds the rows; get_launcher_bootstrap reports them under
 * "profile::file" keys, and toggle_mod and remove_user_mod look a mod up by such a key. A folder
 * that cannot be read becomes one problem row for its profile instead of failing the call, and
 * that row's key finds no mod.
 */
#include "mods/local_mods.hpp"

#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "commands/bootstrap.hpp"
#include "mods/mod_actions.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "mods_fixture.hpp"

namespace orvane::mods {
namespace {

using namespace testing;

std::vector<std::string> names_of(const std::vector<LocalModEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Throws when no entry has that file name, so a test fails loudly instead of using a bad
// reference.
const LocalModEntry& by_file(const std::vector<LocalModEntry>& entries, std::string_view file) {
  for (const auto& e : entries)
    if (e.file_name == file) return e;
  throw std::runtime_error("no entry " + std::string(file));
}

class Scan : public ModsState {};

TEST_F(Scan, RecordsReadersRangesAndOrder) {
  with_profiles({fabric("p1")});
  save_records({pack_record("sodium", "Sodium", "sodium.jar", false, true),
                pack_record("zeta", "Zeta", "zeta.jar", true, true)});
  // The file on disk differs in case from the record's sodium.jar and carries its own name, yet
  // the scan ties it to the record, which is not a user file, and shows the record's name.
  write_bytes(mods() / "Sodium.JAR", mod_jar("sodium", "Sodium (jar name)"));
  write_bytes(mods() / "zeta.jar", mod_jar("zeta"));
  write_bytes(mods() / "alpha.jar", mod_jar("alpha", "alpha"));
  write_bytes(mods() / "Beta.jar", mod_jar("beta", "Beta", ">=1.21"));
  write_bytes(mods() / "broken.jar", fakes::small_jar("no metadata"));
  write_bytes(mods() / "notes.txt", "x");
  std::filesystem::create_directories(mods() / "folder.jar");
  write_bytes(off() / "old.jar", mod_jar("old", "Old", "1.20.x"));
  write_bytes(off() / "snap.jar", mod_jar("snap", "Snap", "24w14a"));

  auto entries = scan_profile_mods(instances(), state->config.value.profiles[0]);
  ASSERT_TRUE(entries.has_value()) << entries.error().chain_text();
  // notes.txt and the folder named folder.jar are absent, so only regular files ending in .jar, in
  // any case, are listed. zeta, whose record is required, comes first; the rest follow by shown
  // name ignoring case, with the disabled jars and broken.jar mixed in among them.
  EXPECT_EQ(names_of(*entries),
            (std::vector<std::string>{"Zeta", "alpha", "Beta", "broken.jar", "Old", "Snap", "Sodium"}));

  const auto& sodium = by_file(*entries, "Sodium.JAR");
  EXPECT_FALSE(sodium.user_file);
  EXPECT_EQ(sodium.mod_id, "sodium");
  EXPECT_TRUE(by_file(*entries, "zeta.jar").required);

  const auto& broken = by_file(*entries, "broken.jar");
  // A jar that cannot be read takes its id from the file stem, has no version and is incompatible,
  // with the reader's error in the reason.
  EXPECT_EQ(broken.mod_id, "broken");
  EXPECT_FALSE(broken.version.has_value());
  EXPECT_FALSE(broken.compatible);
  EXPECT_EQ(broken.incompatibility_reason, "Nie można odczytać fabric.mod.json: brak fabric.mod.json");

  // old.jar lies in the disabled folder and is listed with enabled false; its range 1.20.x
  // excludes the profile's 1.21.11.
  const auto& old = by_file(*entries, "old.jar");
  EXPECT_FALSE(old.enabled);
  EXPECT_FALSE(old.compatible);
  EXPECT_EQ(old.incompatibility_reason, "Nie pasuje do Minecraft 1.21.11");
  // The loader compares a snapshot range with a release as text: it refuses the mod.
  EXPECT_FALSE(by_file(*entries, "snap.jar").compatible);
  EXPECT_EQ(by_file(*entries, "snap.jar").incompatibility_reason, "Nie pasuje do Minecraft 1.21.11");
  EXPECT_TRUE(by_file(*entries, "Beta.jar").compatible);
  EXPECT_EQ(by_file(*entries, "alpha.jar").version, "1.0");
}

TEST_F(Scan, DuplicateIdsAreFlaggedOnlyWhenEnabledTwice) {
  with_profiles({fabric("p1"), fabric("p2")});
  write_bytes(mods("p1") / "a.jar", mod_jar("dup", "A"));
  write_bytes(mods("p1") / "b.jar", mod_jar("DUP", "B"));
  write_bytes(off("p1") / "c.jar", mod_jar("Dup", "C"));
  write_bytes(mods("p2") / "a.jar", mod_jar("dup", "A"));
  write_bytes(off("p2") / "b.jar", mod_jar("DUP", "B"));
  const char* reason = "Włączono więcej niż jeden plik z tym samym ID moda";
  // The ids differ only in case and count as one. In p1 two of them are enabled, so every p1 row,
  // the disabled c.jar included, carries the duplicate reason; in p2 only one is enabled, and
  // nothing is flagged.
  auto one = scan_profile_mods(instances(), state->config.value.profiles[0]);
  ASSERT_TRUE(one.has_value());
  for (const auto& e : *one) {
    EXPECT_FALSE(e.compatible) << e.file_name;
    EXPECT_EQ(e.incompatibility_reason, reason);
  }
  auto two = scan_profile_mods(instances(), state->config.value.profiles[1]);
  ASSERT_TRUE(two.has_value());
  for (const auto& e : *two) EXPECT_TRUE(e.compatible) << e.file_name;
}

TEST_F(Scan, OptiFineEntryAndNamesThatAreNotUtf8) {
  with_profiles({optifine("old"), fabric("p1")});
  // The record names an installer that was never written, so the profile's single row is
  // user-owned and enabled but reported as missing its file.
  OptiFineImport record{"old", "1.12.2", "OptiFine_1.12.2_HD_U_G5.jar", std::string(40, 'a'), 5, true,
                                  "2026-12-14T18:00:00+00:00"};
  ASSERT_TRUE(write_optifine_import(*optifine_import_path(instances(), "old"), record).has_value());
  auto entries = scan_profile_mods(instances(), state->config.value.profiles[0]);
  ASSERT_TRUE(entries.has_value()) << entries.error().chain_text();
  ASSERT_EQ(entries->size(), 1u);
  const auto& e = entries->front();
  EXPECT_EQ(e.mod_id, "optifine");
  EXPECT_EQ(e.name, "OptiFine");
  EXPECT_EQ(e.version, "1.12.2");
  EXPECT_TRUE(e.user_file && e.enabled);
  EXPECT_FALSE(e.compatible);
  EXPECT_EQ(e.incompatibility_reason, "Brakuje lokalnie zaimportowanego pliku OptiFine");

  // One stray name is listed as a mod that cannot run; the bootstrap still answers.
  write_bytes(mods() / "caf\xe9.jar", mod_jar("cafe"));
  write_bytes(mods() / "ok.jar", mod_jar("ok"));
  // The byte that is not valid UTF-8 is shown as the replacement character U+FFFD, so the row is
  // found under that name; the scan of the profile still succeeds.
  auto p1 = scan_profile_mods(instances(), state->config.value.profiles[1]);
  ASSERT_TRUE(p1.has_value()) << p1.error().chain_text();
  const auto& stray = by_file(*p1, "caf\xef\xbf\xbd.jar");
  EXPECT_FALSE(stray.compatible);
  EXPECT_EQ(stray.incompatibility_reason, "Nazwa pliku nie jest prawidłowym UTF-8");
  auto boot = get_launcher_bootstrap(*state);
  ASSERT_TRUE(boot.has_value()) << boot.error().message;
  std::vector<std::string> ids;
  for (const auto& m : (*boot)["mods"]) ids.push_back(m["id"].get<std::string>());
  // The key names the real file: each stray byte as "/HH", which no file name can hold.
  EXPECT_EQ(ids, (std::vector<std::string>{"old::OptiFine_1.12.2_HD_U_G5.jar", "p1::caf/E9.jar", "p1::ok.jar"}));

  // Beside a readable twin, it is switched and removed by that key.
  write_bytes(mods() / "caf\xef\xbf\xbd.jar", mod_jar("twin"));
  // The key reaches the raw-byte file even with a file literally named with U+FFFD beside it. The
  // toggle moves only the raw file to the disabled folder and back, removal deletes it while the
  // twin keeps its bytes, and a second removal finds nothing.
  ASSERT_TRUE(mods::toggle_mod(*state, "p1::caf/E9.jar", false).has_value());
  EXPECT_TRUE(std::filesystem::exists(off() / "caf\xe9.jar"));
  EXPECT_TRUE(std::filesystem::exists(mods() / "caf\xef\xbf\xbd.jar"));
  ASSERT_TRUE(mods::toggle_mod(*state, "p1::caf/E9.jar", true).has_value());
  EXPECT_TRUE(std::filesystem::exists(mods() / "caf\xe9.jar"));
  ASSERT_TRUE(mods::remove_user_mod(*state, "p1::caf/E9.jar").has_value());
  EXPECT_FALSE(std::filesystem::exists(mods() / "caf\xe9.jar"));
  EXPECT_EQ(read_bytes(mods() / "caf\xef\xbf\xbd.jar"), mod_jar("twin"));
  EXPECT_EQ(mods::remove_user_mod(*state, "p1::caf/E9.jar").error().message, "Nie znaleziono wybranego moda");
}

TEST_F(Scan, OneProfilesProblemStaysInThatProfile) {
  // "file" has a regular file where game/mods should be, and "newer" has a manifest with
  // schemaVersion 99; each must give one problem row, while "good" lists normally.
  with_profiles({fabric("file"), fabric("newer"), fabric("good")});
  write_bytes(instances() / "file" / "game" / "mods", "not a folder");
  write_bytes(off("file") / "kept.jar", mod_jar("kept"));
  write_bytes(instances() / "newer" / ".orvane" / "managed-mods.json",
              R"({"schemaVersion": 99, "profileId": "newer", "minecraftVersion": "1.21.11", "generatedAt": "x", "entries": []})");
  write_bytes(mods("newer") / "a.jar", mod_jar("a"));
  write_bytes(mods("good") / "mine.jar", mod_jar("mine"));
  write_bytes(mods("good") / "gone.jar", mod_jar("gone"));

  struct Case {
    const char* profile;
    std::string reason;
  };
  const Case cases[] = {
      {"file", "Nie można odczytać " + (instances() / "file" / "game" / "mods").string() + ": to nie jest folder"},
      {"newer", "Manifest modów pochodzi z nowszej wersji ORVANE Client"},
  };
  // Only the first two profiles are problem cases, so the loop stops at 2 and cases[i] lines up
  // with profiles[i].
  for (std::size_t i = 0; i < 2; ++i) {
    auto listed = scan_profile_mods(instances(), state->config.value.profiles[i]);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u) << cases[i].profile;
    const auto& e = listed->front();
    EXPECT_TRUE(e.profile_problem);
    EXPECT_EQ(e.profile_id, cases[i].profile);
    EXPECT_EQ(e.name, kProfileProblemName);
    EXPECT_FALSE(e.compatible || e.user_file || e.enabled || e.required);
    EXPECT_EQ(e.incompatibility_reason, cases[i].reason);
  }

  // The bootstrap answers; the broken profiles show their one row and count no mods.
  auto boot = get_launcher_bootstrap(*state);
  ASSERT_TRUE(boot.has_value()) << boot.error().message;
  std::vector<std::string> rows;
  for (const auto& m : (*boot)["mods"])
    rows.push_back(m["id"].get<std::string>() + " " + m["origin"].get<std::string>() + " " +
                   (m["incompatibilityReason"].is_null() ? "-" : m["incompatibilityReason"].get<std::string>()));
  // A problem row's key has an empty file part and origin builtin; rows follow profile order and,
  // within good, file name. The broken profiles count 0 mods and good counts 2.
  EXPECT_EQ(rows, (std::vector<std::string>{"file:: builtin " + cases[0].reason, "newer:: builtin " + cases[1].reason,
                                            "good::gone.jar user -", "good::mine.jar user -"}));
  std::vector<std::uint64_t> counts;
  for (const auto& p : (*boot)["profiles"]) counts.push_back(p["modCount"].get<std::uint64_t>());
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{0, 0, 2}));

  // The profile after them toggles and removes as before; the problem row itself is no mod.
  ASSERT_TRUE(mods::toggle_mod(*state, "good::mine.jar", false).has_value());
  EXPECT_TRUE(std::filesystem::exists(off("good") / "mine.jar"));
  ASSERT_TRUE(mods::remove_user_mod(*state, "good::gone.jar").has_value());
  EXPECT_FALSE(std::filesystem::exists(mods("good") / "gone.jar"));
  // Neither the problem row's key nor a jar left in the broken profile's disabled folder can be
  // toggled or removed.
  EXPECT_EQ(mods::toggle_mod(*state, "file::", true).error().message, "Nie znaleziono wybranego moda");
  EXPECT_EQ(mods::remove_user_mod(*state, "file::kept.jar").error().message, "Nie znaleziono wybranego moda");
}

// Runs `fn` on a thread of its own that permission bits bind even under root: capabilities
// belong to a thread, and this one drops those that pass over the bits.
template <class F>
auto bound_by_permissions(F fn) {
  // result must be default-constructible; the thread writes it through the reference capture, and
  // join finishes that write before it is returned.
  decltype(fn()) result;
  std::thread([&] {
    // Version 3 of the header reads two 32-bit data words, so capability cap sits in word cap / 32
    // at bit cap % 32. Clearing the effective bits of DAC override and read-search leaves the
    // permission bits in force. If capget fails, fn runs with the thread's capabilities unchanged.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &head, caps) == 0) {
      for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) caps[cap / 32].effective &= ~(1u << (cap % 32));
      ::syscall(SYS_capset, &head, caps);
    }
    result = fn();
  }).join();
  return result;
}

TEST_F(Scan, AFolderThatCannotBeListedSaysWhy) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& game)> make;  // gives the folder the sentence names
    std::string why;
  };
  // Each case builds one obstacle in the game folder and returns the path the message must name: a
  // file at mods, a link to a file in place of the disabled folder, a mods folder with no
  // permissions, a game folder that cannot be searched, and a mods link to itself, which the
  // system reports as a loop.
  const Case cases[] = {
      {"a file", [](const fs::path& g) { write_bytes(g / "mods", "x"); return g / "mods"; }, "to nie jest folder"},
      {"a link to a file",
       [](const fs::path& g) {
         write_bytes(g / "elsewhere", "x");
         fs::create_symlink("elsewhere", g / "mods-disabled");
         return g / "mods-disabled";
       },
       "to nie jest folder"},
      {"no read permission",
       [](const fs::path& g) {
         write_bytes(g / "mods" / "a.jar", mod_jar("a"));
         fs::permissions(g / "mods", fs::perms::none);
         return g / "mods";
       },
       "brak uprawnień do odczytu"},
      {"a game folder that may not be searched",
       [](const fs::path& g) {
         fs::create_directories(g / "mods");
         fs::permissions(g, fs::perms::owner_read | fs::perms::owner_write);
         return g / "mods";
       },
       "brak uprawnień do odczytu"},
      {"a link to itself", [](const fs::path& g) { fs::create_symlink("mods", g / "mods"); return g / "mods"; },
       "błąd systemu (Too many levels of symbolic links)"},
  };
  for (const auto& c : cases) {
    with_profiles({fabric("p1")});
    const fs::path game = instances() / "p1" / "game";
    fs::create_directories(game);
    const fs::path named = c.make(game);
    auto listed = bound_by_permissions([&] { return scan_profile_mods(instances(), state->config.value.profiles[0]); });
    // Permissions are restored before remove_all, which could not enter the folders otherwise;
    // symlink_status keeps the self-pointing link from being followed.
    fs::permissions(game, fs::perms::owner_all);
    if (fs::is_directory(fs::symlink_status(game / "mods"))) fs::permissions(game / "mods", fs::perms::owner_all);
    fs::remove_all(instances() / "p1");

    // The checks come after cleanup, because an ASSERT that fails returns at once and would leave
    // locked folders behind.
    ASSERT_TRUE(listed.has_value()) << c.what;
    ASSERT_EQ(listed->size(), 1u) << c.what;
    EXPECT_TRUE(listed->front().profile_problem) << c.what;
    EXPECT_EQ(listed->front().incompatibility_reason, "Nie można odczytać " + named.string() + ": " + c.why) << c.what;
  }
}

// A jar is opened again only when its identity changed; toggles carry the reading along.
TEST_F(Scan, ReadingsAreKeptPerFileIdentity) {
  with_profiles({fabric("p1")});
  write_bytes(mods() / "a.jar", mod_jar("a", "First"));
  // A failed scan yields the list {"failed"}, so each EXPECT below reports it as a mismatch
  // instead of stopping.
  auto names = [&] {
    auto listed = scan_profile_mods(instances(), state->config.value.profiles[0]);
    return listed.has_value() ? names_of(*listed) : std::vector<std::string>{"failed"};
  };
  EXPECT_EQ(names(), std::vector<std::string>{"First"});
  // The same bytes under the same identity would not be read again; a new file is.
  write_bytes(mods() / "b.jar", mod_jar("b", "Second"));
  EXPECT_EQ(names(), (std::vector<std::string>{"First", "Second"}));
  // A rewrite of a.jar (new size and time) is read afresh.
  write_bytes(mods() / "a.jar", mod_jar("a", "First, rewritten"));
  EXPECT_EQ(names(), (std::vector<std::string>{"First, rewritten", "Second"}));
  // Moved away by a toggle and back: still listed under its own reading, in its own folder.
  ASSERT_TRUE(mods::toggle_mod(*state, "p1::b.jar", false).has_value());
  auto listed = scan_profile_mods(instances(), state->config.value.profiles[0]);
  ASSERT_TRUE(listed.has_value());
  EXPECT_FALSE(by_file(*listed, "b.jar").enabled);
  EXPECT_EQ(by_file(*listed, "b.jar").name, "Second");
  // A file of another name put where a read one was is read as itself.
  std::filesystem::remove(mods() / "a.jar");
  write_bytes(mods() / "a.jar", fakes::small_jar("no metadata"));
  auto again = scan_profile_mods(instances(), state->config.value.profiles[0]);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(by_file(*again, "a.jar").incompatibility_reason, "Nie można odczytać fabric.mod.json: brak fabric.mod.json");
}

class Toggle : public ModsState {
 protected:
  void SetUp() override {
    ModsState::SetUp();
    with_profiles({fabric("p1")});
  }
  // Returns "" on success and the error message otherwise, so both outcomes compare as one string.
  std::string toggle(std::string_view file, bool on) {
    auto s = mods::toggle_mod(*state, fmt::format("p1::{}", file), on);
    return s ? "" : s.error().message;
  }
  // Saves six pack records with fabric-api as the required one, then writes each jar into the mods
  // or disabled folder to agree with its record.
  void pack(bool iris_on, bool sodium_on, bool vulkan_on) {
    save_records({pack_record("fabric-api", "Fabric API", "fabric-api.jar", true, true),
                  pack_record("sodium", "Sodium", "sodium.jar", false, sodium_on),
                  pack_record("iris", "Iris Shaders", "iris.jar", false, iris_on),
                  pack_record("immediatelyfast", "ImmediatelyFast", "if.jar", false, true),
                  pack_record("perspective", "Perspective", "perspective.jar", false, true),
                  pack_record("vulkanmod", "VulkanMod", "vulkanmod.jar", false, vulkan_on)});
    for (auto [file, on] : {std::pair{"fabric-api.jar", true}, {"sodium.jar", sodium_on}, {"iris.jar", iris_on},
                            {"if.jar", true}, {"perspective.jar", true}, {"vulkanmod.jar", vulkan_on}}) {
      write_bytes((on ? mods() : off()) / file, mod_jar(file));
    }
  }
};

TEST_F(Toggle, PackRules) {
  pack(true, true, false);
  // sodium cannot go off while iris is on, and its file stays put; fabric-api can never be
  // disabled.
  EXPECT_EQ(toggle("sodium.jar", false), "Najpierw wyłącz Iris — aktywny Iris wymaga Sodium");
  EXPECT_TRUE(std::filesystem::exists(mods() / "sodium.jar"));
  EXPECT_EQ(toggle("fabric-api.jar", false), "Fabric API jest wymagany i nie może zostać wyłączony");

  EXPECT_EQ(toggle("iris.jar", false), "");
  EXPECT_EQ(toggle("sodium.jar", false), "");
  EXPECT_TRUE(std::filesystem::exists(off() / "sodium.jar"));
  EXPECT_FALSE(record_on("sodium"));

  // Iris brings Sodium back.
  EXPECT_EQ(toggle("iris.jar", true), "");
  EXPECT_TRUE(std::filesystem::exists(mods() / "sodium.jar"));
  EXPECT_TRUE(record_on("sodium") && record_on("iris"));

  // VulkanMod pushes out the four it excludes, in one save.
  EXPECT_EQ(toggle("vulkanmod.jar", true), "");
  // Only fabric-api is left beside vulkanmod; the four excluded jars sit in the disabled folder.
  EXPECT_EQ(names_in(mods()), (std::vector<std::string>{"fabric-api.jar", "vulkanmod.jar"}));
  EXPECT_EQ(names_in(off()), (std::vector<std::string>{"if.jar", "iris.jar", "perspective.jar", "sodium.jar"}));
  for (auto slug : {"sodium", "iris", "immediatelyfast", "perspective"}) EXPECT_FALSE(record_on(slug)) << slug;
  EXPECT_TRUE(record_on("vulkanmod"));
}

TEST_F(Toggle, AlreadyInPlaceStillRecordsWhatItMoved) {
  // Sodium lies in mods while its record says off, and VulkanMod is on.
  pack(false, false, true);
  // Moved by hand, so disk and record disagree: enabling sodium must not stop at "already in
  // place" but must still push out vulkanmod and save both records.
  std::filesystem::rename(off() / "sodium.jar", mods() / "sodium.jar");
  EXPECT_EQ(toggle("sodium.jar", true), "");
  EXPECT_TRUE(std::filesystem::exists(off() / "vulkanmod.jar"));
  EXPECT_FALSE(std::filesystem::exists(mods() / "vulkanmod.jar"));
  EXPECT_FALSE(record_on("vulkanmod"));
  EXPECT_TRUE(record_on("sodium"));
}

TEST_F(Toggle, UserModsOptiFineAndConflicts) {
  write_bytes(mods() / "mine.jar", mod_jar("mine"));
  // A user jar's toggle only moves the file and writes no managed-mods.json; asking for the state
  // it already has succeeds.
  EXPECT_EQ(toggle("mine.jar", false), "");
  EXPECT_TRUE(std::filesystem::exists(off() / "mine.jar"));
  EXPECT_FALSE(std::filesystem::exists(instances() / "p1" / ".orvane" / "managed-mods.json"));
  EXPECT_EQ(toggle("mine.jar", false), "") << "already off";
  EXPECT_EQ(toggle("mine.jar", true), "");

  write_bytes(off() / "mine.jar", mod_jar("mine"));
  // A copy already waits in the disabled folder, so the move is refused and the message names the
  // target path.
  EXPECT_EQ(toggle("mine.jar", false), "Plik docelowy już istnieje: " + (off() / "mine.jar").string());
  EXPECT_EQ(toggle("gone.jar", true), "Nie znaleziono wybranego moda");
  auto s = mods::toggle_mod(*state, "nope::mine.jar", true);
  EXPECT_EQ(s.error().message, "Nie znaleziono wybranego moda");

  with_profiles({optifine("old")});
  OptiFineImport record{"old", "1.12.2", "OptiFine_1.12.2_HD_U_G5.jar", std::string(40, 'a'), 5, true,
                                  "2026-12-14T18:00:00+00:00"};
  fs::path path = *optifine_import_path(instances(), "old");
  ASSERT_TRUE(write_optifine_import(path, record).has_value());
  // Toggling the imported installer flips enabled in its record, and no other file appears beside
  // the record.
  ASSERT_TRUE(mods::toggle_mod(*state, "old::OptiFine_1.12.2_HD_U_G5.jar", false).has_value());
  auto loaded = load_optifine_import(instances(), "old");
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_FALSE((*loaded)->enabled);
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"optifine-import.json"});
}

class Import : public ModsState {
 protected:
  // Returns "ok:" plus the stored file name on success, else the error message.
  std::string import(std::string_view profile, const fs::path& source) {
    auto r = mods::import_user_mod(*state, profile, source);
    return r ? "ok:" + *r : r.error().message;
  }
};

TEST_F(Import, FabricMods) {
  with_profiles({fabric("p1"), optifine("vp", "1.21.11"), optifine("o121", "1.12.1"), fabric("p120", "1.20")});
  // With the Vanilla pack, profile vp refuses jar mods and points to the other import.
  state->config.value.profiles[1].performance_pack = PerformancePack::Vanilla;
  fs::path src = tmp / "pick";
  write_bytes(src / "Mod.JAR", mod_jar("mod"));
  write_bytes(src / "plain.jar", fakes::small_jar("plain"));
  write_bytes(src / "old.jar", mod_jar("old", "Old", "1.20.x"));
  write_bytes(src / "any.jar", mod_jar("any"));
  write_bytes(src / "snap.jar", mod_jar("snap", "Snap", "24w14a"));
  write_bytes(src / "yacl.jar", mod_jar("yacl", "YACL", ">1.20-"));
  write_bytes(src / "menus.jar", mod_jar("menus", "Menus", "^1.20.0"));
  write_bytes(src / "blank.jar", mod_jar("blank", "Blank", ">= 1.20"));
  fakes::write_zip(src / "bad-json.jar", {{"fabric.mod.json", "{\"id\": \"a\",}"}});
  write_bytes(src / "empty.jar", "");
  write_bytes(src / "mod.zip", mod_jar("zip"));

  // The jar keeps its name and upper-case extension; a second source of the same name is refused,
  // and neither file changes.
  EXPECT_EQ(import("p1", src / "Mod.JAR"), "ok:Mod.JAR");
  EXPECT_EQ(read_bytes(mods() / "Mod.JAR"), read_bytes(src / "Mod.JAR"));
  write_bytes(src / "other" / "Mod.JAR", mod_jar("other"));
  EXPECT_EQ(import("p1", src / "other" / "Mod.JAR"), "Plik " + (mods() / "Mod.JAR").string() + " już istnieje");
  EXPECT_EQ(read_bytes(mods() / "Mod.JAR"), read_bytes(src / "Mod.JAR"));
  EXPECT_EQ(read_bytes(src / "other" / "Mod.JAR"), mod_jar("other"));

  EXPECT_EQ(import("p1", src / "plain.jar"), "Wybrany JAR nie jest modem Fabric (brak fabric.mod.json)");
  // Ranges 1.20.x and 24w14a are refused for 1.21.11, and a jar with no dependency is accepted;
  // ">= 1.20", with its space, is an invalid range, not a mismatch.
  EXPECT_EQ(import("p1", src / "old.jar"), "Mod nie deklaruje zgodności z Minecraft 1.21.11");
  EXPECT_EQ(import("p1", src / "any.jar"), "ok:any.jar");
  EXPECT_EQ(import("p1", src / "snap.jar"), "Mod nie deklaruje zgodności z Minecraft 1.21.11");
  EXPECT_EQ(import("p1", src / "blank.jar"), "Nieprawidłowy zakres wersji Minecraft w fabric.mod.json");
  // A metadata file that is there but cannot be read is named as such.
  EXPECT_EQ(import("p1", src / "bad-json.jar"), "Nie można odczytać fabric.mod.json: nieprawidłowy fabric.mod.json");
  // Only the two accepted imports reached mods; every refusal left the folder untouched.
  EXPECT_EQ(names_in(mods()), (std::vector<std::string>{"Mod.JAR", "any.jar"}));
  // Ranges the game's loader accepts on 1.20.
  EXPECT_EQ(import("p120", src / "yacl.jar"), "ok:yacl.jar");
  EXPECT_EQ(import("p120", src / "menus.jar"), "ok:menus.jar");
  auto listed = scan_profile_mods(instances(), state->config.value.profiles[3]);
  ASSERT_TRUE(listed.has_value());
  for (const auto& e : *listed) EXPECT_TRUE(e.compatible) << e.file_name;

  // An empty file fails on size, a .zip on its extension and a missing path on existence; vp
  // refuses jar mods, o121's 1.12.1 is not among the allowed versions, and an unknown profile is
  // not found.
  EXPECT_EQ(import("p1", src / "empty.jar"), "Plik moda ma nieprawidłowy rozmiar");
  EXPECT_EQ(import("p1", src / "mod.zip"), "Można importować tylko pliki .jar");
  EXPECT_EQ(import("p1", src / "none.jar"), "Nie znaleziono pliku " + (src / "none.jar").string());
  EXPECT_EQ(import("vp", src / "any.jar"), "Ten profil nie obsługuje modów Fabric; użyj importu OptiFine");
  EXPECT_EQ(import("o121", src / "any.jar"), "Lokalny import OptiFine jest dostępny tylko dla 1.8.8, 1.8.9 i 1.12.2");
  EXPECT_EQ(import("nope", src / "any.jar"), "Nie znaleziono wybranego profilu");
}

TEST_F(Import, OptiFineInstallers) {
  with_profiles({optifine("old")});
  fs::path src = tmp / "pick";
  fakes::write_zip(src / "OptiFine_1.12.2_HD_U_G5.jar", {{"optifine/Installer.class", "a"}});
  fakes::write_zip(src / "preview_OptiFine_1.12.2_HD_U_G6_pre1.jar", {{"notes.txt", "x"}, {"net/optifine/X.class", "b"}});
  fakes::write_zip(src / "OptiFine-1.12.2.jar", {{"optifine/Installer.class", "a"}});
  fakes::write_zip(src / "OptiFine_1.12.2_fake.jar", {{"other/Installer.class", "a"}});

  // The name must follow the expected pattern for 1.12.2, and the archive must hold a class under
  // optifine/ or net/optifine/; other entries beside it do not matter.
  EXPECT_EQ(import("old", src / "OptiFine-1.12.2.jar"), "Nazwa pliku nie wskazuje na OptiFine dla Minecraft 1.12.2");
  EXPECT_EQ(import("old", src / "OptiFine_1.12.2_fake.jar"), "Plik nie wygląda jak oryginalny instalator OptiFine");
  EXPECT_EQ(import("old", src / "OptiFine_1.12.2_HD_U_G5.jar"), "ok:OptiFine_1.12.2_HD_U_G5.jar");
  auto record = load_optifine_import(instances(), "old");
  ASSERT_TRUE(record.has_value() && record->has_value());
  std::string bytes = read_bytes(src / "OptiFine_1.12.2_HD_U_G5.jar");
  // The record holds the sha1 and size of the source bytes, enabled true and a time that parses as
  // RFC 3339.
  EXPECT_EQ((*record)->sha1, files::sha1_hex(bytes));
  EXPECT_EQ((*record)->size, bytes.size());
  EXPECT_TRUE((*record)->enabled);
  EXPECT_TRUE(text::parse_rfc3339((*record)->imported_at).has_value());
  auto validated = validate_optifine_import(instances(), state->config.value.profiles[0]);
  ASSERT_TRUE(validated.has_value()) << validated.error().message;

  // A second installer replaces the file name in the record, but the first installer stays, so
  // both files are listed.
  EXPECT_EQ(import("old", src / "preview_OptiFine_1.12.2_HD_U_G6_pre1.jar"),
            "ok:preview_OptiFine_1.12.2_HD_U_G6_pre1.jar");
  auto second = load_optifine_import(instances(), "old");
  EXPECT_EQ((*second)->file_name, "preview_OptiFine_1.12.2_HD_U_G6_pre1.jar");
  EXPECT_EQ(names_in(instances() / "old" / "optifine"),
            (std::vector<std::string>{"OptiFine_1.12.2_HD_U_G5.jar", "preview_OptiFine_1.12.2_HD_U_G6_pre1.jar"}));
}

class Removal : public ModsState {};

TEST_F(Removal, UserModsGoToTheTrashManagedModsStay) {
  with_profiles({fabric("p1")});
  save_records({pack_record("sodium", "Sodium", "sodium.jar", false, true)});
  write_bytes(mods() / "sodium.jar", mod_jar("sodium"));
  write_bytes(off() / "mine.jar", mod_jar("mine"));
  write_bytes(mods() / "both.jar", mod_jar("both", "Both 1"));
  write_bytes(off() / "both.jar", mod_jar("both", "Both 2"));

  // sodium is a pack record, so its removal is refused and its file stays.
  auto s = mods::remove_user_mod(*state, "p1::sodium.jar");
  EXPECT_EQ(s.error().message, "Wbudowane mody napraw lub wyłącz zamiast usuwać");
  EXPECT_TRUE(std::filesystem::exists(mods() / "sodium.jar"));

  ASSERT_TRUE(mods::remove_user_mod(*state, "p1::mine.jar").has_value());
  EXPECT_FALSE(std::filesystem::exists(off() / "mine.jar"));
  // User jars go to the trash in the freedesktop layout: files holds the jar, and info holds a
  // .trashinfo whose Path is the original location.
  EXPECT_EQ(read_bytes(trash() / "files" / "mine.jar"), mod_jar("mine"));
  std::string info = read_bytes(trash() / "info" / "mine.jar.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (off() / "mine.jar").string() + "\nDeletionDate=")) << info;

  // both.jar lies in both folders: the first removal takes the copy in mods and the second the
  // disabled one, stored as both.2.jar because the trash already holds both.jar; a third finds
  // nothing.
  ASSERT_TRUE(mods::remove_user_mod(*state, "p1::both.jar").has_value());
  EXPECT_FALSE(std::filesystem::exists(mods() / "both.jar"));
  EXPECT_TRUE(std::filesystem::exists(off() / "both.jar"));
  ASSERT_TRUE(mods::remove_user_mod(*state, "p1::both.jar").has_value());
  EXPECT_EQ(names_in(trash() / "files"), (std::vector<std::string>{"both.2.jar", "both.jar", "mine.jar"}));
  EXPECT_EQ(mods::remove_user_mod(*state, "p1::both.jar").error().message, "Nie znaleziono wybranego moda");
}

TEST_F(Removal, OptiFineEntryMovesTheInstallerAndDropsTheRecord) {
  with_profiles({optifine("old")});
  fs::path src = tmp / "pick" / "OptiFine_1.12.2_HD_U_G5.jar";
  fakes::write_zip(src, {{"optifine/Installer.class", "a"}});
  ASSERT_TRUE(mods::import_user_mod(*state, "old", src).has_value());
  // Removing the imported installer moves it to the trash and deletes the record, after which the
  // profile lists no mods.
  ASSERT_TRUE(mods::remove_user_mod(*state, "old::OptiFine_1.12.2_HD_U_G5.jar").has_value());
  EXPECT_TRUE(std::filesystem::exists(trash() / "files" / "OptiFine_1.12.2_HD_U_G5.jar"));
  EXPECT_FALSE(std::filesystem::exists(*optifine_import_path(instances(), "old")));
  auto entries = scan_profile_mods(instances(), state->config.value.profiles[0]);
  ASSERT_TRUE(entries.has_value());
  EXPECT_TRUE(entries->empty());
}

}  // namespace
}  // namespace orvane::mods
