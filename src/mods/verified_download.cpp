/*
 * Checks managed mod records and puts their files onto disk through a hidden temporary sibling of
 * the target. download_verified_temp validates the record, then streams the body into a
 * ".name.uuid.part" file while hashing SHA-1 and SHA-512 and counting bytes, and compares size and
 * digests only after the file is flushed. The VerifiedTemp it answers owns that file: destroying
 * it unlinks the file, publish renames it over the target, and publish_noreplace moves it onto a
 * free name. write_file_replacing reuses the same naming, flush and rename for bytes already in
 * memory, and verify_managed_file hashes a file already on disk.
 */
#include "mods/verified_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "orvane/build_config.hpp"

namespace orvane::mods {

namespace {

// temp_name_part uses this limit to shorten the name part so that a whole temporary name still
// fits one component.
constexpr std::size_t kNameMax = 255;  // bytes of one file name on Linux
constexpr std::string_view kBadName = "Nieprawidłowa nazwa pliku moda";
constexpr std::string_view kBadUrl = "Nieprawidłowy adres pobierania moda";
constexpr std::string_view kHostRefused = "Launcher pobiera zarządzane mody wyłącznie z bezpiecznego CDN Modrinth";

// The error number is a parameter, so callers pass errno at the failing call, before the
// formatting work here could change it.
std::unexpected<Error> os_error(std::string_view what, const fs::path& p, int err) {
  return fail(fmt::format("{} {}: {}", what, p.string(), std::strerror(err)));
}

// Clamps at the maximum instead of wrapping, so a running byte count can never wrap to a small
// value that passes a size check; max-1 plus 5 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::string_view community_download_host() { return build::kCommunityHost; }

// Uses stat, so a link to a regular file counts; a failed stat, such as a missing path, answers
// false.
bool is_regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// lstat does not follow the final link, so a dangling link is still something at the path.
bool anything_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The length is checked first, so an empty text is false for any nonzero len.
bool is_hex_digits(std::string_view s, std::size_t len) {
  if (s.size() != len) return false;
  for (char c : s)
    if (text::hex_digit_value(static_cast<unsigned char>(c)) < 0) return false;
  return true;
}

// The error_code overload reports failure through the Status instead of throwing; folders that
// already exist are not an error.
Status create_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("Nie można utworzyć folderu {}: {}", dir.string(), ec.message()));
  return {};
}

// The 240-byte cap leaves room under the 255-byte component limit for the temporary name's fixed
// parts.
Status validate_mod_file_name(std::string_view name) {
  bool ok = !name.empty() && name.size() <= kMaxModFileNameBytes && name != "." && name != ".." &&
            text::is_valid_utf8(name) && name.find('/') == std::string_view::npos &&
            name.find('\\') == std::string_view::npos && !text::has_control_character(name);
  // A letter followed by a colon, in either case, is refused as a drive prefix even on Linux, so
  // "c:mod.jar" fails while "1:mod.jar" passes.
  if (ok && name.size() >= 2 && name[1] == ':') {
    char c = name[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ok = false;
  }
  if (!ok) return fail(std::string(kBadName));
  return {};
}

Result<std::string> check_managed_download_url(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return fail(std::string(kBadUrl), parsed.error());
  const url::Url& u = *parsed;
  // The community host is compared only when the build setting is non-empty, so an unset setting
  // allows the Modrinth CDN alone. Host kind Domain excludes IP-literal hosts.
  bool allowed_host = u.host_kind == url::HostKind::Domain && u.host &&
                      (*u.host == kModrinthCdnHost || (!community_download_host().empty() &&
                                                        *u.host == community_download_host()));
  if (u.scheme != "https" || !allowed_host || !u.username.empty() || !u.password.empty()) {
    return fail(std::string(kHostRefused));
  }
  return u.href();
}

// The name and the address are checked before the digests, so a record with several faults reports
// the first of these. A size of 0 is refused, and so is anything over 1 GiB.
Status validate_managed_mod_record(const ManagedModRecord& r) {
  if (auto s = validate_mod_file_name(r.file_name); !s) return s;
  if (auto s = check_managed_download_url(r.download_url); !s) return std::unexpected(std::move(s.error()));
  bool ok = is_hex_digits(r.sha1, 40) && (!r.sha512 || is_hex_digits(*r.sha512, 128)) && r.size >= 1 &&
            r.size <= kMaxModFileSize;
  if (!ok) return fail(fmt::format("Manifest zarządzanego moda {} jest nieprawidłowy", r.name));
  return {};
}

namespace {

// The name part of the temporary siblings of `target`.
std::string temp_name_part(const fs::path& target) {
  std::string name = target.filename().string();
  // An empty or non-UTF-8 file name falls back to "download", so a temporary name is always valid
  // text.
  if (name.empty() || !text::is_valid_utf8(name)) name = "download";
  // "." + name + "." + 36 + ".part" must fit one file name.
  constexpr std::size_t kFixed = 1 + 1 + 36 + 5;
  // kFixed is 43, so at most 212 bytes of the name survive. The loop walks back over UTF-8
  // continuation bytes (10xxxxxx), so the cut lands on the start of a character and never splits a
  // multi-byte sequence.
  if (name.size() > kNameMax - kFixed) {
    std::size_t cut = kNameMax - kFixed;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

// Temporary siblings of `target` that a killed run left behind. Only old ones go: a download
// runs for 300 s at most, so a younger one may belong to a writer that is still at work.
void remove_stale_temps(const fs::path& target) {
  // The prefix comes from the same temp_name_part that temp_download_path uses, and the
  // exact-length test (36 for the UUID, 5 for ".part") keeps other dot-files that share the prefix
  // from matching.
  const std::string prefix = fmt::format(".{}.", temp_name_part(target));
  auto is_temp = [&](std::string_view n) {
    return n.size() == prefix.size() + 36 + 5 && n.starts_with(prefix) && n.ends_with(".part");
  };
  files::remove_stale_temps(target.parent_path(), is_temp, std::chrono::hours(1));
}

}  // namespace

fs::path temp_download_path(const fs::path& target) {
  // A fresh UUID per call gives concurrent writers for the same target distinct temporary files.
  // The leading dot hides them from plain listings.
  return target.parent_path() / fmt::format(".{}.{}.part", temp_name_part(target), text::new_uuid_v4());
}

Status replace_file(const fs::path& temp, const fs::path& target) {
  // The temporary file is a sibling of the target, so the rename stays within one folder and swaps
  // the target in one step instead of leaving a half-written file.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    return fail(fmt::format("Nie można opublikować {}", target.string()), Error(std::strerror(err)));
  }
  // The rename is done; a folder that cannot be flushed does not undo it.
  (void)files::fsync_dir(target.parent_path());
  return {};
}

std::string sha1_hex(std::string_view digest20) { return files::hex_lower(digest20); }

// Reads the whole file once, feeding every block to both hashers, so one pass yields both digests
// and the byte count.
Result<FileDigests> hash_file_sha1_sha512(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error("Nie można otworzyć", path, errno);
  files::Fd guard(fd);
  files::Hasher sha1(files::Algo::sha1);
  files::Hasher sha512(files::Algo::sha512);
  std::uint64_t count = 0;
  int err = files::read_blocks(fd, [&](std::string_view block) {
    sha1.update(block);
    sha512.update(block);
    count = saturating_add(count, block.size());
    return true;
  });
  if (err != 0) return os_error("Nie można odczytać", path, err);
  return FileDigests{sha1.finish_hex(), sha512.finish_hex(), count};
}

Status verify_file_digests(const FileDigests& actual, const ManagedModRecord& expected) {
  // Size is compared first, so a short or long file is reported as a size error before any digest
  // comparison.
  if (actual.size != expected.size) {
    return fail(fmt::format("Nieprawidłowy rozmiar {}: oczekiwano {}, otrzymano {}", expected.file_name,
                            expected.size, actual.size));
  }
  // Case is ignored because records may hold upper-case hex, which is_hex_digits accepts.
  if (!text::iequals_ascii(actual.sha1, expected.sha1)) {
    return fail(fmt::format("SHA-1 pliku {} nie zgadza się", expected.file_name));
  }
  if (expected.sha512 && !text::iequals_ascii(actual.sha512, *expected.sha512)) {
    return fail(fmt::format("SHA-512 pliku {} nie zgadza się", expected.file_name));
  }
  return {};
}

Result<bool> verify_managed_file(const fs::path& path, const ManagedModRecord& record) {
  // Absent paths and non-regular files answer false instead of an error. A digest mismatch also
  // answers false and drops its reason, while read failures stay errors.
  if (!is_regular_file_at(path)) return false;
  auto digests = hash_file_sha1_sha512(path);
  if (!digests) return std::unexpected(std::move(digests.error()));
  return verify_file_digests(*digests, record).has_value();
}

// ---- VerifiedTemp --------------------------------------------------------------------------

VerifiedTemp::VerifiedTemp(VerifiedTemp&& o) noexcept
    : temp_(std::exchange(o.temp_, {})), target_(std::move(o.target_)) {}

// Every VerifiedTemp that still owns a file removes it when destroyed, so each early return in
// download_verified_temp cleans up.
VerifiedTemp::~VerifiedTemp() { discard(); }

void VerifiedTemp::discard() {
  // An empty path marks a temp that was published, discarded or moved from; the unlink result is
  // ignored.
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  temp_.clear();
}

Status VerifiedTemp::publish() {
  auto s = replace_file(temp_, target_);
  // The path is cleared only on success, so a failed publish still leaves the file to be removed
  // by the destructor.
  if (s) temp_.clear();
  return s;
}

// target_ is left unchanged; only the file's ownership ends on success.
Status VerifiedTemp::publish_noreplace(const fs::path& target) {
  auto s = files::rename_noreplace(temp_, target);
  if (!s) return s;
  temp_.clear();
  (void)files::fsync_dir(target.parent_path());
  return {};
}

// ---- download ------------------------------------------------------------------------------

Result<VerifiedTemp> download_verified_temp(http::Session& client, const ManagedModRecord& record,
                                            const fs::path& target) {
  if (auto s = validate_managed_mod_record(record); !s) return std::unexpected(std::move(s.error()));
  // libcurl gets the parser's serialisation: for it "https://a\\@b/" would be host b.
  auto address = check_managed_download_url(record.download_url);
  if (!address) return std::unexpected(std::move(address.error()));

  // A bare file name has no parent to create.
  if (target.has_parent_path()) {
    if (auto s = create_folders(target.parent_path()); !s) return std::unexpected(std::move(s.error()));
  }

  // Leftovers are cleared before a new temporary file is made, so each call can remove debris from
  // earlier runs.
  remove_stale_temps(target);
  VerifiedTemp temp(temp_download_path(target), target);
  fs::path temp_path = temp.path();
  // fd stays -1 until on_head opens the file, so later checks on fd tell whether an acceptable
  // response head arrived.
  int fd = -1;
  std::optional<Error> failure;
  bool refused = false;
  files::Hasher sha1(files::Algo::sha1);
  files::Hasher sha512(files::Algo::sha512);
  std::uint64_t count = 0;

  http::StreamHandlers handlers;
  // The file is opened only after a non-error status, so an error page is never written to disk.
  // O_TRUNC empties any file already at the path.
  handlers.on_head = [&](const http::ResponseHead& head) {
    if (http::error_status(head.status)) {
      refused = true;
      return false;
    }
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      failure = Error(fmt::format("Nie można utworzyć {}", temp_path.string()), Error(std::strerror(errno)));
      return false;
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    if (int err = files::write_all(fd, chunk); err != 0) {
      failure = os_error("Nie można zapisać", temp_path, err).error();
      return false;
    }
    sha1.update(chunk);
    sha512.update(chunk);
    count = saturating_add(count, chunk.size());
    // The check follows each chunk, so the transfer stops at the first chunk that passes the
    // declared size: with size 1000 and 600-byte chunks, the second chunk makes 1200 and fails.
    if (count > record.size) {
      failure = Error("Pobrany plik jest większy niż rozmiar zadeklarowany w manifeście");
      return false;
    }
    return true;
  };

  auto head = client.stream(http::get(*address), handlers);
  // The guard takes the descriptor only after streaming, so it closes the file on every return
  // below.
  files::Fd guard(fd);
  // Reasons recorded by the handlers are checked before head, so they are reported instead of the
  // transfer's own error.
  if (refused) return fail(fmt::format("Serwer odrzucił pobieranie {}", record.name));
  if (failure) return std::unexpected(std::move(*failure));
  if (!head) {
    // No open descriptor means the failure came before any body, so the address is given as
    // context.
    if (fd < 0) return fail(fmt::format("Nie można pobrać {}", record.download_url), head.error().to_error());
    return std::unexpected(head.error().to_error());
  }
  if (fd < 0) return fail(fmt::format("Nie można utworzyć {}", temp_path.string()));
  // The file is flushed before the digests are compared and before any publish. guard.release
  // hands the descriptor over so the guard does not close it twice and a failed close is reported.
  if (::fsync(fd) != 0) return os_error("Nie można utrwalić", temp_path, errno);
  if (::close(guard.release()) != 0) return os_error("Nie można zamknąć", temp_path, errno);
  // A body shorter than the record fails here through the size comparison, since the chunk check
  // only catches bodies that are too long.
  FileDigests digests{sha1.finish_hex(), sha512.finish_hex(), count};
  if (auto s = verify_file_digests(digests, record); !s) return std::unexpected(std::move(s.error()));
  return temp;
}

Status download_managed_mod(http::Session& client, const ManagedModRecord& record, const fs::path& target) {
  auto temp = download_verified_temp(client, record, target);
  if (!temp) return std::unexpected(std::move(temp.error()));
  // If publish fails, the temporary object's destructor still unlinks the downloaded file.
  return temp->publish();
}

Status remove_previous_managed_file(const fs::path& mods, const fs::path& mods_disabled, std::string_view previous,
                                    std::string_view next) {
  // Equal names return early, so the file that was just published under the same name is not
  // deleted.
  if (previous == next) return {};
  if (auto s = validate_mod_file_name(previous); !s) return s;
  for (const fs::path& dir : {mods, mods_disabled}) {
    fs::path p = dir / fs::path(std::string(previous));
    struct stat st {};
    // lstat plus S_ISREG skips absent paths, folders and links; only regular files are unlinked.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(p.c_str()) != 0) {
      int err = errno;
      return fail(fmt::format("Nie można usunąć poprzedniej zarządzanej wersji {}", p.string()),
                  Error(std::strerror(err)));
    }
  }
  return {};
}

Status write_file_replacing(const fs::path& target, std::string_view bytes) {
  remove_stale_temps(target);
  fs::path temp = temp_download_path(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return os_error("Nie można utworzyć", temp, errno);
  // Every failure after the file exists goes through this, so no temporary file is left behind.
  auto drop = [&](Error e) -> Status {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  {
    files::Fd guard(fd);
    if (int err = files::write_all(fd, bytes); err != 0) return drop(os_error("Nie można zapisać", temp, err).error());
    if (::fsync(fd) != 0) return drop(os_error("Nie można utrwalić", temp, errno).error());
  }
  if (auto s = replace_file(temp, target); !s) return drop(s.error());
  return {};
}

}  // namespace orvane::mods
