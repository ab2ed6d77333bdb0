/*
 * Implements atomic file replacement on POSIX descriptors. StagedWrite opens the target's folder
 * and removes leftover temporaries of the same target, either by listing now or through a
 * StaleTemps snapshot keyed by device and inode. It then creates a randomly named sibling with
 * O_EXCL, and on commit flushes, closes, renames over the target and flushes the folder. temp_name
 * builds the names that is_temp_name_of and is_temp_name recognise, so creation and cleanup agree
 * on one shape. read_blocks feeds both read_file and file_digest_hex in 64 KiB chunks; OpenSSL EVP
 * backs the digests, next to hex and base64 codecs.
 */
#include "core/files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/text.hpp"

namespace orvane::files {
namespace {

// strerror's text is copied into a string at once, because the library may reuse its buffer on the
// next call.
std::string errno_text(int err) { return std::strerror(err); }

// Builds "<what> <path>: <system text>", for example "cannot open /x/y: " followed by strerror's
// text.
std::unexpected<Error> os_fail(const char* what, const fs::path& p, int err) {
  return fail(fmt::format("{} {}: {}", what, p.string(), errno_text(err)));
}


// Each call takes 6 pool bytes and returns them as 12 lowercase hex characters.
std::string random_suffix() {
  constexpr std::size_t kBytes = 6;
  // Random bytes fetched for many names at once: one getrandom per 40 files staged, not one
  // per file. A child after fork shares the rest of the pool; a name taken twice is tried
  // again with O_EXCL.
  thread_local std::array<unsigned char, 40 * kBytes> pool{};
  // Starts at the pool size, so the first call on each thread fills the pool before taking bytes.
  thread_local std::size_t used = pool.size();
  // The pool holds 240 bytes, so after one fill 40 calls take 6 bytes each and the 41st call (used
  // = 240) refills.
  if (used + kBytes > pool.size()) {
    (void)text::fill_random(pool.data(), pool.size());  // a poor name is still tried with O_EXCL
    used = 0;
  }
  std::string out = hex_lower(std::string_view(reinterpret_cast<const char*>(pool.data() + used), kBytes));
  used += kBytes;
  return out;
}

// The return after the switch covers a value outside the three enumerators and gives SHA-256.
const EVP_MD* md_of(Algo a) {
  switch (a) {
    case Algo::sha1: return EVP_sha1();
    case Algo::sha256: return EVP_sha256();
    case Algo::sha512: return EVP_sha512();
  }
  return EVP_sha256();
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Whole 3-byte groups become 4 characters. One leftover byte becomes 2 characters (plus "==" when
// padding), two leftover bytes become 3 (plus "="). Example: "Ma" is 0x4D 0x61, so v = 0x4D6100,
// the indices are 19, 22, 4 and the result is "TWE", or "TWE=" with padding.
std::string b64_encode(std::string_view in, const char* alphabet, bool pad) {
  std::string out;
  // Reserves the padded length, which an unpadded result never exceeds.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = in.size() - i;
  if (rest == 1) {
    std::uint32_t v = byte(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// '+' and '/' count only in the standard alphabet, '-' and '_' only in the URL-safe one, so text
// mixing the two alphabets is refused.
int b64_value(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (!url && c == '+') return 62;
  if (!url && c == '/') return 63;
  if (url && c == '-') return 62;
  if (url && c == '_') return 63;
  return -1;
}

// `text` without padding; its length mod 4 must not be 1 and the unused low bits must be 0.
std::optional<std::string> b64_decode_unpadded(std::string_view text, bool url) {
  // A length of 4k+1 leaves 6 bits that make no whole byte, a length no encoder produces.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  // acc gathers 6 bits per character. Whenever 8 or more bits are pending, the top 8 leave as one
  // byte, so bits stays below 8 after each byte. Older bits shifted out of acc are never read
  // again.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = b64_value(c, url);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // The 2 or 4 bits left over must be zero, so each text has exactly one decoding. Example: "TWE"
  // leaves bits 00 and gives "Ma", while "TWF" leaves bits 01 and is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

namespace {

// Byte limit for one path component, which the temporary name must respect.
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kRandomHex = 12;
constexpr std::string_view kTempTail = ".tmp";
// "." + random hex + ".tmp"
constexpr std::size_t kTempSuffix = 1 + kRandomHex + kTempTail.size();
// Number of SHA-1 hex digits appended to a shortened stem.
constexpr std::size_t kDigestHex = 16;

// The part of a temporary name before its random suffix.
std::string temp_stem(std::string_view target_name) {
  // kTempSuffix is 1 + 12 + 4 = 17, so a name of up to 238 bytes is kept whole.
  if (target_name.size() + kTempSuffix <= kNameMax) return std::string(target_name);
  // keep = 255 - 17 - 1 - 16 = 221, so the stem is at most 221 + "~" + 16 = 238 bytes and the
  // temporary name at most 255.
  std::size_t keep = kNameMax - kTempSuffix - 1 - kDigestHex;
  // Never cut a UTF-8 sequence: step back over continuation bytes.
  while (keep > 0 && (static_cast<unsigned char>(target_name[keep]) & 0xC0) == 0x80) --keep;
  // The digest of the full name keeps two long names that share their first bytes on different
  // stems.
  return std::string(target_name.substr(0, keep)) + "~" + sha1_hex(target_name).substr(0, kDigestHex);
}

// Accepts only lowercase digits, the form hex_lower produces; an empty view passes.
bool is_lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Example: "a.jar" gives "a.jar.<12 hex>.tmp", 5 + 17 = 22 bytes.
std::string temp_name(std::string_view target_name) {
  return temp_stem(target_name) + "." + random_suffix() + std::string(kTempTail);
}

fs::path temp_sibling(const fs::path& target) {
  return target.parent_path() / temp_name(target.filename().native());
}

// Rebuilds the stem exactly as temp_name does, so the temporaries of a long name are matched
// through its shortened, digest-bearing form.
bool is_temp_name_of(std::string_view candidate, std::string_view target_name) {
  std::string stem = temp_stem(target_name);
  if (candidate.size() != stem.size() + kTempSuffix || !candidate.starts_with(stem) ||
      !candidate.ends_with(kTempTail)) {
    return false;
  }
  std::string_view rest = candidate.substr(stem.size());
  // The length check above makes rest exactly 17 bytes, so rest[0] and the 12-byte slice are in
  // range.
  return rest[0] == '.' && is_lower_hex(rest.substr(1, kRandomHex));
}

// Checks the suffix shape only, so the temporaries of every target match.
bool is_temp_name(std::string_view candidate) {
  // The strict "<=" refuses a name made of the suffix alone: at least one stem byte must precede
  // it.
  if (candidate.size() <= kTempSuffix || !candidate.ends_with(kTempTail)) return false;
  std::string_view suffix = candidate.substr(candidate.size() - kTempSuffix);
  return suffix[0] == '.' && is_lower_hex(suffix.substr(1, kRandomHex));
}

namespace {

// The names of the folder open as `dir_fd` that `keep` accepts; empty when it cannot be read.
std::vector<std::string> list_names(int dir_fd, const std::function<bool(std::string_view)>& keep) {
  std::vector<std::string> names;
  // Reopens "." relative to dir_fd so that fdopendir owns a descriptor of its own and closedir
  // leaves the caller's descriptor open.
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  // If fdopendir fails, the new descriptor is still ours and is closed here; on success, closedir
  // closes it.
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (keep(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

template <class F>
void with_folder(const fs::path& dir, F&& f) {
  // An empty path, as for a target without a folder part, means the current directory. A folder
  // that cannot be opened is skipped without error.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  f(fd);
  ::close(fd);
}

}  // namespace

void remove_stale_temps(int dir_fd, const std::function<bool(std::string_view)>& is_temp,
                        std::chrono::seconds min_age) {
  // The cutoff is fixed once before listing; entries written at or after it are kept.
  const auto cutoff = std::chrono::system_clock::now() - min_age;
  for (const std::string& name : list_names(dir_fd, is_temp)) {
    // With no minimum age, every accepted name is unlinked at once. unlinkat without AT_REMOVEDIR
    // cannot remove folders, so those stay.
    if (min_age.count() > 0) {
      struct stat st {};
      // fstatat with flags 0 follows symbolic links. An entry that vanished, or that is not a
      // regular file, is kept.
      if (::fstatat(dir_fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      const auto written = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                         std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      // Example: with min_age of 3600 s, a file written ten minutes ago is kept.
      if (written >= cutoff) continue;
    }
    (void)::unlinkat(dir_fd, name.c_str(), 0);
  }
}

void remove_stale_temps(const fs::path& dir, const std::function<bool(std::string_view)>& is_temp,
                        std::chrono::seconds min_age) {
  with_folder(dir, [&](int fd) { remove_stale_temps(fd, is_temp, min_age); });
}

// Only temporaries of this one target are removed, whatever their age.
void remove_stale_temps(int dir_fd, std::string_view target_name) {
  remove_stale_temps(dir_fd, [&](std::string_view name) { return is_temp_name_of(name, target_name); });
}

// A target without a folder part cleans the current directory.
void remove_stale_temps(const fs::path& target) {
  with_folder(target.parent_path(), [&](int fd) { remove_stale_temps(fd, target.filename().native()); });
}

// Reduces a folder to (device, inode), so the same folder reached through different descriptors or
// paths shares one entry in found_. A non-empty path caches its key and skips fstat next time; an
// empty path always calls fstat. A failed fstat gives nullopt, and callers then do nothing.
std::optional<StaleTemps::Key> StaleTemps::key_of(int dir_fd, std::string_view folder) {
  if (!folder.empty()) {
    if (auto it = paths_.find(folder); it != paths_.end()) return it->second;
  }
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0) return std::nullopt;
  const Key key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (!folder.empty()) paths_.emplace(std::string(folder), key);
  return key;
}

void StaleTemps::made(int dir_fd, std::string_view folder) {
  // Enters an empty list, which marks the folder as already listed so remove_for never lists it;
  // an existing entry is left as it is.
  if (auto key = key_of(dir_fd, folder)) found_.try_emplace(*key);
}

void StaleTemps::remove_for(int dir_fd, std::string_view target_name, std::string_view folder) {
  auto key = key_of(dir_fd, folder);
  if (!key) return;
  // Only the first call for a folder lists it, collecting every temporary-shaped name of any
  // target. Later calls work from that snapshot, so temporaries made afterwards are never seen.
  auto [it, fresh] = found_.try_emplace(*key);
  if (fresh) it->second = list_names(dir_fd, [](std::string_view name) { return is_temp_name(name); });
  std::vector<std::string>& names = it->second;
  if (names.empty()) return;
  // Each name of this target is unlinked and dropped from the snapshot, so it is unlinked at most
  // once; names of other targets wait for their own target.
  std::erase_if(names, [&](const std::string& name) {
    if (!is_temp_name_of(name, target_name)) return false;
    (void)::unlinkat(dir_fd, name.c_str(), 0);
    return true;
  });
}

// ---- staged writes -------------------------------------------------------------------------

StagedWrite::StagedWrite(StagedWrite&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})) {}

// Drops this object's temporary file and folder descriptor first, then takes the other's. The
// other is left with -1 descriptors and an empty temp name, so its destructor does nothing.
StagedWrite& StagedWrite::operator=(StagedWrite&& other) noexcept {
  if (this != &other) {
    discard();
    if (dir_ >= 0) ::close(dir_);
    dir_ = std::exchange(other.dir_, -1);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    temp_ = std::exchange(other.temp_, {});
  }
  return *this;
}

// Removes an unpublished temporary file, then closes the folder descriptor owned since create_in.
StagedWrite::~StagedWrite() {
  discard();
  if (dir_ >= 0) ::close(dir_);
}

// The opened folder descriptor passes to create_in, which closes it on failure as well.
StagedWrite::Outcome<StagedWrite> StagedWrite::create(const fs::path& target, StaleTemps* stale, unsigned mode) {
  const fs::path parent = target.parent_path();
  const int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(Failure{Step::open_folder, errno, {}});
  return create_in(dir, target.filename().native(), stale, mode);
}

StagedWrite::Outcome<StagedWrite> StagedWrite::create_in(int dir_fd, std::string name, StaleTemps* stale,
                                                         unsigned mode, std::string_view folder) {
  // From here f owns dir_fd, so every early return destroys f and closes the descriptor.
  StagedWrite f;
  f.dir_ = dir_fd;
  if (f.dir_ < 0) return std::unexpected(Failure{Step::open_folder, EBADF, {}});
  f.name_ = std::move(name);
  // Leftovers of this target go before the new name is made, so the fresh temporary is never taken
  // for one of them.
  if (stale != nullptr) stale->remove_for(f.dir_, f.name_, folder);
  else remove_stale_temps(f.dir_, f.name_);
  std::string temp;
  // A few tries in case a random name is taken.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Each try draws a new random suffix. O_EXCL fails with EEXIST on any existing entry, so a
    // taken name only costs another try.
    temp = files::temp_name(f.name_);
    int fd = ::openat(f.dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      f.fd_ = fd;
      f.temp_ = std::move(temp);
      return f;
    }
    // Any error other than EEXIST ends the loop at once; 16 taken names in a row end with EEXIST
    // and the last name tried.
    if (errno != EEXIST) return std::unexpected(Failure{Step::create, errno, std::move(temp)});
  }
  return std::unexpected(Failure{Step::create, EEXIST, std::move(temp)});
}

StagedWrite::Outcome<void> StagedWrite::write(std::string_view bytes) {
  // The failure carries the temporary name for the caller's message; the file stays until discard
  // or destruction.
  if (int e = write_all(fd_, bytes); e != 0) return std::unexpected(Failure{Step::write, e, temp_});
  return {};
}

StagedWrite::Outcome<void> StagedWrite::close(bool durable) {
  // The fsync comes before close and before the rename, so a durable file's data is on disk before
  // the target name shows it.
  if (durable && ::fsync(fd_) != 0) return std::unexpected(Failure{Step::flush, errno, temp_});
  // fd_ becomes -1 before the result is known, so a failed close is never repeated by discard.
  if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(Failure{Step::close, errno, temp_});
  return {};
}

StagedWrite::Outcome<void> StagedWrite::publish(bool durable) {
  // A rename within one folder descriptor, replacing the target in a single step.
  if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) {
    return std::unexpected(Failure{Step::rename, errno, temp_});
  }
  // Clearing temp_ marks the file as published, so discard and the destructor no longer unlink it,
  // even when the folder flush below fails.
  std::string published = std::exchange(temp_, {});
  // EINVAL is tolerated, since some file systems do not support fsync on a folder.
  if (durable && ::fsync(dir_) != 0 && errno != EINVAL) {
    return std::unexpected(Failure{Step::flush_folder, errno, std::move(published)});
  }
  return {};
}

StagedWrite::Outcome<void> StagedWrite::commit(bool durable) {
  // publish runs only after a successful close; otherwise the temporary file stays for discard.
  if (auto closed = close(durable); !closed) return closed;
  return publish(durable);
}

void StagedWrite::discard() {
  // Both fields are reset, so a second call does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) {
    ::unlinkat(dir_, temp_.c_str(), 0);
    temp_.clear();
  }
}

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

Status fsync_path(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_fail("cannot open", path, errno);
  // The guard closes the descriptor on every return below.
  Fd guard(fd);
  if (::fsync(fd) != 0) return os_fail("cannot flush", path, errno);
  return {};
}

Status fsync_dir(const fs::path& dir) {
  // An empty folder path means the current directory, as in StagedWrite::create.
  fs::path d = dir.empty() ? fs::path(".") : dir;
  int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_fail("cannot open folder", d, errno);
  Fd guard(fd);
  if (::fsync(fd) != 0 && errno != EINVAL) return os_fail("cannot flush folder", d, errno);
  return {};
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, bool durable) {
  const fs::path parent = target.parent_path();
  auto failed = [&](const StagedWrite::Failure& f) -> Status {
    // When no temporary name was made, temp_sibling draws a fresh one for the message only; no
    // file by that name exists.
    const fs::path temp = f.temp.empty() ? temp_sibling(target) : parent / f.temp;
    switch (f.step) {
      case StagedWrite::Step::open_folder:
      case StagedWrite::Step::create: return os_fail("cannot create", temp, f.err);
      case StagedWrite::Step::write: return os_fail("cannot write", temp, f.err);
      case StagedWrite::Step::flush: return os_fail("cannot flush", temp, f.err);
      case StagedWrite::Step::close: return os_fail("cannot close", temp, f.err);
      // Rename failures name the target, the file the caller asked for.
      case StagedWrite::Step::rename: return os_fail("cannot replace", target, f.err);
      case StagedWrite::Step::flush_folder: break;
    }
    // Reached only for flush_folder: the new file is already in place, and the message names the
    // folder.
    return os_fail("cannot flush folder", parent.empty() ? fs::path(".") : parent, f.err);
  };
  // Without a StaleTemps, create lists the folder now to remove leftovers of this target.
  auto file = StagedWrite::create(target);
  if (!file) return failed(file.error());
  if (auto s = file->write(bytes); !s) return failed(s.error());
  if (auto s = file->commit(durable); !s) return failed(s.error());
  return {};
}

Status rename_noreplace(const fs::path& from, const fs::path& to) {
  // RENAME_NOREPLACE makes the existence check and the move one step, so a file appearing in
  // between is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(fmt::format("cannot move {} to {}: {}", from.string(), to.string(), errno_text(errno)));
  }
  return {};
}

Status rename_replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return fail(fmt::format("cannot move {} to {}: {}", from.string(), to.string(), errno_text(errno)));
  }
  return {};
}

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_fail("cannot open", path, errno);
  Fd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_fail("cannot read", path, errno);
  // A folder is refused with EISDIR's text instead of being read.
  if (S_ISDIR(st.st_mode)) return os_fail("cannot read", path, EISDIR);
  // A regular file over the cap is refused from its stat size before any read.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return fail(fmt::format("file {} is larger than {} bytes", path.string(), max_bytes));
  }
  std::string out;
  // Only regular files report a usable size; pipes and devices grow the string block by block.
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  bool too_large = false;
  // The cap is checked again while reading, because a file can grow after fstat and non-regular
  // files report no size. Example: with a cap of 100 and 80 bytes read, a 30-byte block sets
  // too_large, is not appended, and stops the read.
  int err = read_blocks(fd, [&](std::string_view block) {
    too_large = out.size() + block.size() > max_bytes;
    if (!too_large) out.append(block);
    return !too_large;
  });
  if (err != 0) return os_fail("cannot read", path, err);
  if (too_large) return fail(fmt::format("file {} is larger than {} bytes", path.string(), max_bytes));
  return out;
}

int write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // A short write advances past the bytes taken and writes the rest; EINTR repeats the same call.
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

int read_blocks(int fd, const std::function<bool(std::string_view)>& sink) {
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Returns 0 both at end of file and when the sink stops early; only a read error gives its
    // errno.
    if (n == 0 || !sink(std::string_view(buf.data(), static_cast<std::size_t>(n)))) return 0;
  }
}

// ---- digests -------------------------------------------------------------------------------

struct Hasher::Impl {
  Algo algo;
  EVP_MD_CTX* ctx = nullptr;
  // algo is kept so that finish_hex can reinitialise the context for the same digest.
  explicit Impl(Algo a) : algo(a), ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, md_of(a), nullptr); }
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(Algo algo) : impl_(std::make_unique<Impl>(algo)) {}
// A moved-from Hasher has no Impl and must not be updated or finished.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;
// Defaulted here, where Impl is complete, so unique_ptr can delete it.
Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) { EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()); }
void Hasher::update(std::span<const unsigned char> bytes) {
  EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Hasher::finish_hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, md, &len);
  // Reinitialising after the final step lets the same Hasher compute a new digest.
  EVP_DigestInit_ex(impl_->ctx, md_of(impl_->algo), nullptr);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string digest_raw(Algo algo, std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // len receives the digest size: 20, 32 or 64 bytes for SHA-1, SHA-256 or SHA-512.
  EVP_Digest(bytes.data(), bytes.size(), md, &len, md_of(algo), nullptr);
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string digest_hex(Algo algo, std::string_view bytes) { return hex_lower(digest_raw(algo, bytes)); }

Result<std::string> file_digest_hex(Algo algo, const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_fail("cannot open", path, errno);
  Fd guard(fd);
  Hasher h(algo);
  int err = read_blocks(fd, [&](std::string_view block) {
    h.update(block);
    return true;
  });
  if (err != 0) return os_fail("cannot read", path, err);
  return h.finish_hex();
}

// ---- encodings -----------------------------------------------------------------------------

std::string hex_lower(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first: byte 0xA5 becomes "a5".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Each pair is decoded high digit first, so "A5" and "a5" both give byte 0xA5; empty input gives
// an empty result.
std::optional<std::string> hex_decode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = text::hex_digit_value(hex[i]), lo = text::hex_digit_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>((hi << 4) | lo);
  }
  return out;
}

std::string base64_encode(std::string_view bytes) { return b64_encode(bytes, kB64, true); }
std::string base64url_encode(std::string_view bytes) { return b64_encode(bytes, kB64Url, false); }

std::optional<std::string> base64_decode(std::string_view text) {
  // Padded text must be a multiple of 4 long. At most two trailing '=' are stripped, and the
  // strict decoder refuses what is left. Example: "TWE=" leaves the body "TWE", which gives "Ma".
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string_view body = text.substr(0, text.size() - pad);
  // "=" anywhere else, or three of them, is refused by the alphabet check.
  return b64_decode_unpadded(body, false);
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::string_view body = text;
  // A trailing '=' switches to the padded rules: the length must be a multiple of 4, and at most
  // two '=' are stripped. Without one, the text is taken as unpadded, and any length other than
  // 4k+1 goes to the decoder.
  if (!text.empty() && text.back() == '=') {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && body.size() > 0 && body.back() == '=') {
      body.remove_suffix(1);
      ++pad;
    }
  }
  return b64_decode_unpadded(body, true);
}

}  // namespace orvane::files
