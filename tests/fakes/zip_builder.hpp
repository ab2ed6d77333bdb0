#pragma once
// Builds ZIP archives for tests (jars with fabric.mod.json, natives, corrupt entries).
// Stored, deflate and bzip2 entries are written by libzip; zstd, xz and LZMA entries are
// compressed here and written raw.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orvane::fakes {

enum class ZipMethod : std::uint16_t { stored = 0, deflate = 8, bzip2 = 12, lzma = 14, zstd = 93, xz = 95 };

struct ZipEntry {
  std::string name;  // a name ending in "/" makes a folder entry
  std::string data;
  ZipMethod method = ZipMethod::deflate;
  bool corrupt_crc = false;  // store a wrong CRC-32 in the headers
};

// The archive's bytes.
std::string make_zip(const std::vector<ZipEntry>& entries);
// Writes the archive to `path` (parent folders created).
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

}  // namespace orvane::fakes
