#pragma once
// Durable file writes, bounded reads, digests and base64/hex.
//
// Errors carry the operating system's own text (strerror) with the path, in English;
// callers wrap them into their own sentences.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace orvane::files {

namespace fs = std::filesystem;

// 256 MiB: enough for any document we read whole; larger files are streamed.
inline constexpr std::uint64_t kDefaultReadCap = 256ull * 1024 * 1024;

// Writes `bytes` to a unique temporary sibling of `target`, flushes it (when `durable`),
// renames it over `target` and flushes the folder. A crash leaves either the old or the new
// file, never a torn one. The temporary file is removed on failure, and those of an earlier
// interrupted write of the same target before it is written.
Status write_file_atomic(const fs::path& target, std::string_view bytes, bool durable = true);

// A fresh temporary sibling name of `target`: "<stem>.<12 random hex>.tmp", where the stem is
// the target's name, or for a name too long for that, its first bytes (cut at a UTF-8
// boundary) with "~" and 16 hex digits of its SHA-1. The result always fits NAME_MAX (255
// bytes) when the target name does.
std::string temp_name(std::string_view target_name);
fs::path temp_sibling(const fs::path& target);

// Whether `candidate` is a name that temp_name(`target_name`) can give.
bool is_temp_name_of(std::string_view candidate, std::string_view target_name);
// Whether `candidate` has the shape of a name temp_name gives, for any target.
bool is_temp_name(std::string_view candidate);

// Removes the entries of the folder open as `dir_fd` (or named `dir`) whose names `is_temp`
// accepts; with a `min_age`, only regular files (links followed) last written longer ago
// than that, so a writer still at work keeps its file. Best effort: what cannot be listed or
// removed stays.
void remove_stale_temps(int dir_fd, const std::function<bool(std::string_view)>& is_temp,
                        std::chrono::seconds min_age = {});
void remove_stale_temps(const fs::path& dir, const std::function<bool(std::string_view)>& is_temp,
                        std::chrono::seconds min_age = {});
// The temporary siblings that an earlier, interrupted write of the target left behind.
void remove_stale_temps(int dir_fd, std::string_view target_name);
void remove_stale_temps(const fs::path& target);

// The same for many writes (one install): each folder is listed once, the first time a
// target in it is written, and the temporaries found there are removed as their targets are
// written. What this process stages after the listing is never taken for stale.
class StaleTemps {
 public:
  // `folder`: the caller's path of the folder, when it has one; a folder met again under the
  // same path is not looked up again.
  void remove_for(int dir_fd, std::string_view target_name, std::string_view folder = {});
  // The folder open as `dir_fd` (path `folder`) was made just now: nothing in it is stale, so
  // it is never listed.
  void made(int dir_fd, std::string_view folder);

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // (dev, inode)
  std::optional<Key> key_of(int dir_fd, std::string_view folder);
  std::map<Key, std::vector<std::string>> found_;  // -> names
  std::map<std::string, Key, std::less<>> paths_;
};

// A file written under a fresh temporary sibling name of its target and renamed over the
// target only when complete: a torn write never stands at the target name, and a file that a
// running program has mapped is replaced, never truncated in place. Stale temporaries of the
// same target go first: through `stale` when given, else by listing the folder now. The
// temporary file is removed unless it was published.
class StagedWrite {
 public:
  enum class Step { open_folder, create, write, flush, close, rename, flush_folder };
  struct Failure {
    Step step;
    int err;           // errno
    std::string temp;  // the temporary name tried, if one was
  };
  template <class T>
  using Outcome = std::expected<T, Failure>;

  StagedWrite() = default;
  StagedWrite(StagedWrite&& other) noexcept;
  StagedWrite& operator=(StagedWrite&& other) noexcept;
  StagedWrite(const StagedWrite&) = delete;
  StagedWrite& operator=(const StagedWrite&) = delete;
  ~StagedWrite();

  // In the folder of `target` (which must exist).
  static Outcome<StagedWrite> create(const fs::path& target, StaleTemps* stale = nullptr, unsigned mode = 0644);
  // For the entry `name` of the folder open as `dir_fd`, which becomes this object's (closed
  // with it, on failure too); nothing is resolved through a path again. `folder`: the folder's
  // path for `stale`, when known.
  static Outcome<StagedWrite> create_in(int dir_fd, std::string name, StaleTemps* stale = nullptr,
                                        unsigned mode = 0644, std::string_view folder = {});

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int dir_fd() const { return dir_; }
  const std::string& temp_name() const { return temp_; }

  Outcome<void> write(std::string_view bytes);
  // Flushes the file to disk (when `durable`) and closes it.
  Outcome<void> close(bool durable);
  // Renames the closed file over the target, then flushes the folder (when `durable`); a
  // flush_folder failure comes after the file is in place.
  Outcome<void> publish(bool durable);
  // close and publish.
  Outcome<void> commit(bool durable);
  // Closes and removes the temporary file.
  void discard();

 private:
  int dir_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string temp_;
};

// Moves `from` to `to` only if `to` does not exist (renameat2 RENAME_NOREPLACE). Fails with
// EEXIST's text when it does.
Status rename_noreplace(const fs::path& from, const fs::path& to);

// rename(2), replacing `to`.
Status rename_replace(const fs::path& from, const fs::path& to);

// fsync of a file or of a folder (its entries).
Status fsync_path(const fs::path& path);
Status fsync_dir(const fs::path& dir);

// Whole content of a regular file; fails when it is larger than `max_bytes`.
Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes = kDefaultReadCap);

// A descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int release() { return std::exchange(fd, -1); }
};

// ---- descriptor steps for callers that word their own errors: 0 or the failure's errno ----

// Writes all of `bytes`, going on after short and interrupted writes.
int write_all(int fd, std::string_view bytes);

// Reads `fd` to its end in 64 KiB blocks, handing each block to `sink`; a sink that answers
// false ends the read early.
int read_blocks(int fd, const std::function<bool(std::string_view)>& sink);

// ---- digests -------------------------------------------------------------------------------

enum class Algo { sha1, sha256, sha512 };

// Incremental digest (OpenSSL EVP). Move-only.
class Hasher {
 public:
  explicit Hasher(Algo algo);
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  ~Hasher();
  void update(std::string_view bytes);
  void update(std::span<const unsigned char> bytes);
  // Lower-case hex of the digest; the hasher is reset afterwards.
  std::string finish_hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Digest of a buffer, lower-case hex.
std::string digest_hex(Algo algo, std::string_view bytes);
inline std::string sha1_hex(std::string_view bytes) { return digest_hex(Algo::sha1, bytes); }
inline std::string sha256_hex(std::string_view bytes) { return digest_hex(Algo::sha256, bytes); }
inline std::string sha512_hex(std::string_view bytes) { return digest_hex(Algo::sha512, bytes); }

// Raw (binary) digest of a buffer.
std::string digest_raw(Algo algo, std::string_view bytes);

// Digest of a file's whole content read in 64 KiB blocks, lower-case hex.
Result<std::string> file_digest_hex(Algo algo, const fs::path& path);
inline Result<std::string> sha1_file_hex(const fs::path& p) { return file_digest_hex(Algo::sha1, p); }
inline Result<std::string> sha256_file_hex(const fs::path& p) { return file_digest_hex(Algo::sha256, p); }
inline Result<std::string> sha512_file_hex(const fs::path& p) { return file_digest_hex(Algo::sha512, p); }

// ---- encodings -----------------------------------------------------------------------------

std::string hex_lower(std::string_view bytes);
// Accepts upper and lower case; nullopt for odd length or a non-hex character.
std::optional<std::string> hex_decode(std::string_view hex);

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
// URL-safe alphabet without padding (PKCE challenges, tokens).
std::string base64url_encode(std::string_view bytes);

// Strict decoders: nullopt for any character outside the alphabet (whitespace included),
// wrong padding, a length that cannot come from an encoder, or non-zero unused bits.
// `base64_decode` wants the standard alphabet with padding; `base64url_decode` the
// URL-safe alphabet, padding optional.
std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace orvane::files
