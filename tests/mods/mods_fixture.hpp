#pragma once
// Shared pieces of the mods tests: a temporary profiles folder and record builders.

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/modrinth_fake.hpp"
#include "lib/temp_dir.hpp"
#include "mods/managed_record.hpp"

namespace orvane::mods::testing {

using orvane::testing::read_bytes;
using orvane::testing::TempDir;
using orvane::testing::write_bytes;

// A record describing a served file.
inline ManagedModRecord record_for(const fakes::ServedFile& f, std::string name = "Test Mod") {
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
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orvane::mods::testing
