#pragma once
// ZIP reading. Structure through libzip; stored, deflate and bzip2 entries decoded by libzip,
// LZMA (14), zstd (93) and xz (95) entries read raw and decoded here, CRC-32 always checked.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::zip {

inline constexpr std::uint64_t kDefaultEntryCap = 256ull * 1024 * 1024;

struct EntryInfo {
  std::string name;
  std::uint64_t size = 0;             // uncompressed
  std::uint64_t compressed_size = 0;
  std::uint16_t method = 0;           // 0 stored, 8 deflate, 12 bzip2, 14 LZMA, 93 zstd, 95 xz
  std::uint32_t crc = 0;
  bool is_dir = false;                // name ends with "/"
};

// An open archive. Move-only; not for concurrent use.
class Archive {
 public:
  Archive();
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  struct Impl;
  explicit Archive(std::unique_ptr<Impl> impl);
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

Result<Archive> open(const std::filesystem::path& path);
// Whether the file is a ZIP archive whose directory and local headers agree (an empty file
// is not one). Nothing is decompressed.
Status check_archive(const std::filesystem::path& path);
// The same for an open file (read from its start; the descriptor stays the caller's).
Status check_archive(int fd);
// Reads an archive held in memory (the bytes are copied).
Result<Archive> open_bytes(std::string_view bytes);

std::size_t count(const Archive& archive);
Result<std::string> name(const Archive& archive, std::size_t index);
Result<EntryInfo> info(const Archive& archive, std::size_t index);
bool is_dir(const Archive& archive, std::size_t index);
// Index of the entry with exactly this name.
std::optional<std::size_t> find(const Archive& archive, std::string_view entry_name);

// The uncompressed content handed to `sink` in pieces of at most 64 KiB as it is decoded;
// a sink that answers false stops the read, which then fails. Fails as `read` does; the
// size and CRC-32 are known to be right only when it succeeds, so the sink's output must be
// thrown away on failure. LZMA and xz entries needing more than 1 GiB of memory to decode
// are refused before anything is allocated for them.
Status read_to(const Archive& archive, std::size_t index, const std::function<bool(std::string_view)>& sink,
               std::uint64_t max_bytes = kDefaultEntryCap);

// Whether the entry could be read, without reading it: fails for an encrypted entry, a method
// we do not decode, or one the archive reader cannot open.
Status open_check(const Archive& archive, std::size_t index);

// Whole uncompressed content; fails when it is larger than `max_bytes`, when the method is
// unsupported or the data is corrupt, and when the CRC-32 does not match.
Result<std::string> read(const Archive& archive, std::size_t index,
                         std::uint64_t max_bytes = kDefaultEntryCap);
Result<std::string> read(const Archive& archive, std::string_view entry_name,
                         std::uint64_t max_bytes = kDefaultEntryCap);
// The first `max_bytes` uncompressed bytes (the whole content when it is shorter, then checked
// as `read` does). A cut entry is not CRC-checked.
Result<std::string> read_prefix(const Archive& archive, std::size_t index, std::uint64_t max_bytes);

}  // namespace orvane::zip
