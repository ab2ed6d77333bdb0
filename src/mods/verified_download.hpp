#pragma once
// Putting managed files onto disk and checking files already there: the mod file-name rule,
// the download-address rule, verified streaming downloads through a temporary sibling, and
// whole-file hashing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/http.hpp"
#include "core/result.hpp"
#include "mods/managed_record.hpp"

namespace orvane::mods {

namespace fs = std::filesystem;

inline constexpr std::string_view kModrinthApiHost = "api.modrinth.com";
inline constexpr std::string_view kModrinthCdnHost = "cdn.modrinth.com";
// The community's download host (a build setting).
std::string_view community_download_host();

inline constexpr std::uint64_t kMaxModFileSize = 1073741824;  // 1 GiB
inline constexpr std::size_t kMaxModFileNameBytes = 240;

struct FileDigests {
  std::string sha1;    // 40 lower-case hex digits
  std::string sha512;  // 128 lower-case hex digits
  std::uint64_t size = 0;
};

// 1-240 bytes of UTF-8, one plain path component (not "." or "..", no drive prefix), no
// NUL, "/", "\" and no control character; else "Nieprawidłowa nazwa pliku moda".
Status validate_mod_file_name(std::string_view name);

// https on the Modrinth CDN host or the community's download host, without user information.
// Answers the parser's serialisation: the address to fetch (never the raw text).
Result<std::string> check_managed_download_url(std::string_view url);

// File name, address, digests and size, in that order.
Status validate_managed_mod_record(const ManagedModRecord& record);

// ".{name}.{uuid}.part" beside the target; the name part is shortened so the whole fits 255 bytes.
fs::path temp_download_path(const fs::path& target);

// Moves the temporary file over the target in one rename, then flushes the folder.
Status replace_file(const fs::path& temp, const fs::path& target);

std::string sha1_hex(std::string_view digest20);

Result<FileDigests> hash_file_sha1_sha512(const fs::path& path);
// Size, then SHA-1, then SHA-512 (when the record has one); letters compared without case.
Status verify_file_digests(const FileDigests& actual, const ManagedModRecord& expected);
// True when the path is a regular file matching the record; false for absent, other kinds or a mismatch.
Result<bool> verify_managed_file(const fs::path& path, const ManagedModRecord& record);

// A verified download that is not published yet: the temporary sibling of `target` holding
// exactly the record's bytes, flushed to disk. The file is deleted when this is dropped
// unless `publish` or `release` ran.
class VerifiedTemp {
 public:
  VerifiedTemp(fs::path temp, fs::path target) : temp_(std::move(temp)), target_(std::move(target)) {}
  VerifiedTemp(VerifiedTemp&& o) noexcept;
  VerifiedTemp& operator=(VerifiedTemp&&) = delete;
  VerifiedTemp(const VerifiedTemp&) = delete;
  ~VerifiedTemp();

  const fs::path& path() const { return temp_; }
  const fs::path& target() const { return target_; }
  // Moves the file onto the target (replace_file).
  Status publish();
  // Moves the file onto another name (in the same folder), never replacing a file there.
  Status publish_noreplace(const fs::path& target);
  // Deletes the file now.
  void discard();

 private:
  fs::path temp_;
  fs::path target_;
};

// Steps 1-7 of the download: checks the record, fetches into the temporary sibling while
// hashing, stops at the first block past `size`, flushes and compares.
Result<VerifiedTemp> download_verified_temp(http::Session& client, const ManagedModRecord& record,
                                            const fs::path& target);
// The whole download: the target holds the verified file afterwards.
Status download_managed_mod(http::Session& client, const ManagedModRecord& record, const fs::path& target);

// Deletes mods/previous and mods-disabled/previous unless the names are equal.
Status remove_previous_managed_file(const fs::path& mods, const fs::path& mods_disabled, std::string_view previous,
                                    std::string_view next);

// A regular file at the path (links followed).
bool is_regular_file_at(const fs::path& path);
// Anything at the path, a dangling link included.
bool anything_at(const fs::path& path);
// Exactly `len` hexadecimal digits of either case.
bool is_hex_digits(std::string_view text, std::size_t len);
// The folder with its missing ancestors; the system's text on failure.
Status create_folders(const fs::path& dir);

// Writes `bytes` through a ".{}.{}.part" sibling, flushed, then replace_file. The folder must exist.
Status write_file_replacing(const fs::path& target, std::string_view bytes);

}  // namespace orvane::mods
