/*
 * ModsState points XDG_DATA_HOME at the test's temporary folder for each test, and it builds an
 * AppState over a temporary data folder once with_profiles is called. Its path helpers resolve a
 * profile's mods, mods-disabled and Trash folders, and its manifest helpers save and load the
 * managed-mods manifest under the instances folder. Any helper that touches state needs
 * with_profiles to have run first. The free functions build ManagedModRecord values and small
 * Fabric jars for tests to place in those folders.
 */
#pragma once
// Shared pieces of the mods tests: a temporary profiles folder and record builders.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/modrinth_fake.hpp"
#include "fakes/zip_builder.hpp"
#include "lib/app_state.hpp"
#include "lib/setup.hpp"
#include "lib/temp_dir.hpp"
#include "mods/managed_record.hpp"

namespace orvane::mods::testing {

using orvane::testing::read_bytes;
using orvane::testing::TempDir;
using orvane::testing::write_bytes;

// A record describing a served file.
inline ManagedModRecord record_for(const fakes::ServedFile& f, std::string name = "Test Mod") {
  // Name, digests, size and URL all come from the served file, so the record matches the bytes the
  // fake will hand out.
  ManagedModRecord r;
  r.slug = "test-mod";
  r.name = std::move(name);
  r.project_id = "TESTPROJ";
  r.version_id = "v1";
  r.version_number = "1.0.0";
  r.file_name = f.filename;
  r.download_url = f.url;
  r.sha1 = f.sha1();
  r.sha512 = f.sha512();
  r.size = f.bytes.size();
  r.required = false;
  r.enabled = true;
  return r;
}

// Names in a folder, sorted ("" when the folder is missing).
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overload makes a missing folder end the loop without throwing, which leaves the
  // result empty.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}


// A jar with a fabric.mod.json naming this id (and a Minecraft range when given).
inline std::string mod_jar(std::string_view id, std::string_view name = {}, std::string_view range = {}) {
  // {{ and }} are fmt escapes for literal braces. The object's closing brace is appended only
  // after the optional keys.
  std::string body = fmt::format(R"({{"schemaVersion": 1, "id": "{}", "version": "1.0")", id);
  if (!name.empty()) body += fmt::format(R"(, "name": "{}")", name);
  if (!range.empty()) body += fmt::format(R"(, "depends": {{"minecraft": "{}"}})", range);
  body += "}";
  return fakes::small_jar(id, body);
}

// A managed record that passes the record check (its digests are not those of any file).
inline ManagedModRecord pack_record(std::string slug, std::string name, std::string file, bool required,
                                    bool enabled) {
  ManagedModRecord r;
  r.slug = std::move(slug);
  r.name = std::move(name);
  r.project_id = "P" + r.slug;
  r.version_id = "v1";
  r.version_number = "1.0";
  r.file_name = std::move(file);
  r.download_url = "https://cdn.modrinth.com/data/x/" + r.file_name;
  // Forty 'a' characters is a well-formed sha1 hex string of the right length. No sha512 is set
  // here.
  r.sha1 = std::string(40, 'a');
  r.size = 10;
  r.required = required;
  r.enabled = enabled;
  return r;
}

// A launcher state over a temporary data folder, its Trash in the test's own XDG_DATA_HOME.
class ModsState : public ::testing::Test {
 protected:
  TempDir tmp;
  std::unique_ptr<AppState> state;

  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    // had_xdg_ is tracked apart from saved_xdg_ so that an unset variable and an empty one are
    // restored differently.
    if (old != nullptr) saved_xdg_ = old;
    had_xdg_ = old != nullptr;
    ::setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
  }
  void TearDown() override {
    // Restoring or unsetting keeps later tests from seeing this test's folder.
    if (had_xdg_) ::setenv("XDG_DATA_HOME", saved_xdg_.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }

  void with_profiles(std::vector<GameProfile> profiles) {
    LauncherConfig config = default_launcher_config();
    config.profiles = std::move(profiles);
    // Each call replaces any earlier state with a fresh one built from the given profiles.
    state = std::make_unique<AppState>(launcher_paths(tmp / "data"), nullptr, std::move(config), nullptr);
  }
  static GameProfile fabric(std::string id, std::string version = "1.21.11") {
    GameProfile p;
    p.id = std::move(id);
    p.name = p.id;
    p.minecraft_version = std::move(version);
    p.loader = ProfileLoader::Fabric;
    p.performance_pack = PerformancePack::Sodium;
    return p;
  }
  static GameProfile optifine(std::string id, std::string version = "1.12.2") {
    GameProfile p = fabric(std::move(id), std::move(version));
    p.loader = ProfileLoader::Vanilla;
    p.performance_pack = PerformancePack::OptiFineImport;
    return p;
  }
  // This dereferences state, so it and every helper built on it are valid only after
  // with_profiles.
  const std::filesystem::path& instances() const { return state->paths.instances_dir; }
  std::filesystem::path mods(std::string_view p = "p1") const { return instances() / p / "game" / "mods"; }
  std::filesystem::path off(std::string_view p = "p1") const { return instances() / p / "game" / "mods-disabled"; }
  std::filesystem::path trash() const { return tmp / "xdg" / "Trash"; }
  void save_records(std::vector<ManagedModRecord> records, std::string_view profile = "p1") {
    ManagedModsManifest m;
    m.profile_id = profile;
    m.minecraft_version = "1.21.11";
    m.generated_at = "2026-12-14T18:00:00+00:00";
    m.entries = std::move(records);
    // ASSERT inside a void helper returns only from the helper, so the calling test goes on after
    // a failed save.
    ASSERT_TRUE(save_managed_mods_manifest(instances(), m).has_value());
  }
  ManagedModsManifest records(std::string_view profile = "p1") {
    // Both the load result and the optional inside it are dereferenced, so the manifest must exist
    // and load.
    return **load_managed_mods_manifest(instances(), profile);
  }
  bool record_on(std::string_view slug) {
    for (const auto& r : records().entries)
      if (r.slug == slug) return r.enabled;
    // A missing slug is reported as a test failure rather than passing quietly as a disabled
    // record.
    ADD_FAILURE() << "no record " << slug;
    return false;
  }

 private:
  std::string saved_xdg_;
  bool had_xdg_ = false;
};

}  // namespace orvane::mods::testing
