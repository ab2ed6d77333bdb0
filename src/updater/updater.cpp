/*
 * Implements self-update in three steps that rely on state kept between them. check_for_update
 * fetches a JSON feed and authenticates only the signature's trusted comment, which must name the
 * offered version and this platform. download_update streams the package into a hidden, randomly
 * named sibling of the executable and verifies the whole file with minisign Ed25519 (BLAKE2b-512
 * for prehashed signatures) through OpenSSL. install_update test-runs the file and renames it over
 * the executable. Updater keeps the last offer and the last staged file under one mutex, so a
 * download needs an earlier check and an install needs an earlier download.
 */
#include "updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json_strict.hpp"
#include "core/url.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "orvane/build_config.hpp"

namespace orvane::updater {
namespace {

using app::parse_semver;
using text::split;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// User-facing texts that lead the public steps' errors; kRejected takes the HTTP status and goes
// through fmt::runtime because it is not a compile-time format.
constexpr const char* kNoConnection = "Nie można połączyć się z serwerem aktualizacji";
constexpr const char* kRejected = "Serwer aktualizacji odrzucił żądanie (HTTP {})";
constexpr const char* kBadFeed = "Nieprawidłowy opis aktualizacji";
constexpr const char* kBadSignature = "Podpis aktualizacji jest nieprawidłowy";
constexpr const char* kWontRun = "Pakiet aktualizacji nie działa na tym komputerze";
constexpr const char* kCannotInstall = "Nie można zainstalować aktualizacji";
constexpr const char* kDisabled = "Aktualizacje są wyłączone w tej kompilacji";

// A feed body over 1 MiB makes the request fail as too_large, which check_for_update reports as a
// bad feed rather than a connection failure.
constexpr std::uint64_t kMaxFeed = 1024 * 1024;

// Gives messages of the form "<what> <path>: <strerror text>" for failed system calls.
Error os_error(std::string_view what, const fs::path& path, int err) {
  return Error(fmt::format("{} {}: {}", what, path.string(), std::strerror(err)));
}

// ---- minisign ----

std::optional<std::string> decode_b64(std::string_view text) { return files::base64_decode(text); }

// The lines of a small text file; a final line feed is allowed, carriage returns are not.
std::vector<std::string_view> text_lines(std::string_view text) {
  // Only one trailing line feed is dropped; because lines split on '\n' alone, a carriage return
  // stays part of its line.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return split(text, '\n');
}

// Copies exactly N bytes; every caller first checks the decoded size, so each slice holds at least
// N bytes.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

// Checks a 64-byte Ed25519 signature over message with a raw 32-byte key; any OpenSSL failure,
// including a key it rejects, counts as not verified, and both objects are freed on every path.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig, std::string_view message) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (!pkey) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, sig, 64, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

// Hashes the file block by block, so a prehashed package is never held in memory whole; the
// 64-byte digest is the message an "ED" signature covers.
Result<std::string> blake2b512_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("cannot open", file, errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The descriptor is closed by hand on each exit because only the context has an owning wrapper.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
    ::close(fd);
    return fail("BLAKE2b-512 is not available");
  }
  int err = files::read_blocks(fd, [&](std::string_view block) {
    EVP_DigestUpdate(ctx.get(), block.data(), block.size());
    return true;
  });
  ::close(fd);
  if (err != 0) return std::unexpected(os_error("cannot read", file, err));
  std::string digest(64, '\0');
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &n);
  digest.resize(n);
  return digest;
}

// ---- staging beside the target ----

// ".<name>.update-" with the name cut so that the whole sibling name fits NAME_MAX.
std::string sibling_prefix(const fs::path& target) {
  // Worked bound: 1 + 200 + 8 (".update-") is at most 209 characters, and 16 hex digits bring that
  // to at most 225, under the usual NAME_MAX of 255.
  std::string name = target.filename().string();
  if (name.size() > 200) name.resize(200);
  return "." + name + ".update-";
}

// Deletes leftovers of earlier runs, but only regular files named prefix plus exactly 16 hex
// digits. symlink_status keeps a symbolic link or folder with such a name. A folder that cannot be
// listed leaves ec set and the loop empty.
void remove_stale_siblings(const fs::path& target) {
  const std::string prefix = sibling_prefix(target);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    std::string name = entry.path().filename().string();
    // Sixteen characters is the length new_sibling_name makes from 8 random bytes.
    if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool hex = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) hex = hex && text::hex_digit_value(name[i]) >= 0;
    std::error_code sec;
    if (hex && entry.symlink_status(sec).type() == fs::file_type::regular) fs::remove(entry.path(), sec);
  }
}

fs::path new_sibling_name(const fs::path& target) {
  unsigned char r[8];
  if (!text::fill_random(r, sizeof r)) std::memset(r, 0, sizeof r);
  // Eight bytes give 16 lowercase hex digits. The file lands in the target's own folder, so the
  // final rename() stays within one directory.
  return target.parent_path() /
         (sibling_prefix(target) + files::hex_lower(std::string_view(reinterpret_cast<char*>(r), sizeof r)));
}

// Shared by the feed request and the package download; download_update adjusts its own copy for
// streaming.
http::HttpClient update_client(const UpdateConfig& config) {
  http::HttpClient c;
  c.user_agent = config.user_agent;
  c.connect_timeout = 20s;
  c.request_timeout = 30s;
  c.follow_redirects = true;
  c.max_redirects = 10;
  c.https_only = true;
  c.transport = config.transport;
  return c;
}

// ---- the feed ----

struct FeedEntry {
  // version keeps the feed's spelling and is what the trusted comment and --version must match;
  // semver is used only for ordering.
  std::string version;
  SemVer semver;
  std::optional<std::string> notes, date;
  std::string url, signature;
};

// fields holds one optional value per entry of keys, in the same order, so [0] is "url" and [1] is
// "signature"; where names the record in the missing-field messages.
Result<std::pair<std::string, std::string>> url_and_signature(const json::Value& v, std::string_view where) {
  static constexpr std::string_view keys[] = {"url", "signature"};
  auto fields = json::record_fields(v, keys, {.expecting = "struct Release"});
  if (!fields) return std::unexpected(fields.error());
  if (!(*fields)[0]) return fail(fmt::format("{} has no \"url\"", where));
  if (!(*fields)[1]) return fail(fmt::format("{} has no \"signature\"", where));
  auto url = json::as_string(*(*fields)[0]);
  if (!url) return std::unexpected(url.error());
  auto sig = json::as_string(*(*fields)[1]);
  if (!sig) return std::unexpected(sig.error());
  return std::pair{std::move(*url), std::move(*sig)};
}

// Accepts either a "platforms" object whose kUpdatePlatform member holds url and signature, or url
// and signature at the top level. notes and pub_date are optional; pub_date must parse as an RFC
// 3339 date-time.
Result<FeedEntry> read_feed(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error());
  static constexpr std::string_view keys[] = {"version", "notes", "pub_date", "platforms", "url", "signature"};
  auto fields = json::record_fields(*doc, keys, {.expecting = "struct RemoteRelease"});
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  FeedEntry e;
  // A missing version is reported at the record's end position.
  if (!f[0]) return std::unexpected(json::missing_field("version", json::record_end(*doc)));
  auto version = json::as_string(*f[0]);
  if (!version) return std::unexpected(version.error());
  auto semver = parse_semver(*version);
  if (!semver) return fail(fmt::format("\"{}\" is not a semantic version", *version));
  e.version = *version;
  e.semver = *semver;
  // A member that is present but null counts as absent, here and for pub_date and platforms.
  if (f[1] && !f[1]->is_null()) {
    auto notes = json::as_string(*f[1]);
    if (!notes) return std::unexpected(notes.error());
    e.notes = *notes;
  }
  if (f[2] && !f[2]->is_null()) {
    auto date = json::as_string(*f[2]);
    if (!date) return std::unexpected(date.error());
    if (!text::parse_rfc3339(*date)) return fail(fmt::format("\"pub_date\" \"{}\" is not an RFC 3339 date-time", *date));
    e.date = *date;
  }
  // When "platforms" is present and not null, any top-level url and signature are ignored.
  if (f[3] && !f[3]->is_null()) {
    auto members = json::map_members(*f[3]);
    if (!members) return std::unexpected(members.error());
    const json::Value* entry = nullptr;
    for (const auto& m : *members)
      if (m.key == kUpdatePlatform) entry = &m.value;
    if (!entry) return fail(fmt::format("the feed has no entry for {}", kUpdatePlatform));
    auto pair = url_and_signature(*entry, kUpdatePlatform);
    if (!pair) return std::unexpected(pair.error());
    std::tie(e.url, e.signature) = std::move(*pair);
  } else {
    auto pair = url_and_signature(*doc, "the feed");
    if (!pair) return std::unexpected(pair.error());
    std::tie(e.url, e.signature) = std::move(*pair);
  }
  auto parsed = url::parse(e.url);
  // The package address must parse with an https scheme and a non-empty host; anything else
  // rejects the whole feed.
  if (!parsed || parsed->scheme != "https" || !parsed->host || parsed->host->empty())
    return fail(fmt::format("the package address {} is not an https address", e.url));
  // Fetch the address as the URL Standard reads it, never the raw text libcurl might read otherwise.
  e.url = parsed->href();
  return e;
}

}  // namespace

// ---- minisign ----

Result<MinisignKey> parse_minisign_public_key(std::string_view base64_text) {
  // Two layers of base64: the outer text decodes to a two-line file, and the second line decodes
  // to 42 bytes, which are "Ed", an 8-byte key id and the 32-byte key.
  auto file = decode_b64(base64_text);
  if (!file) return fail("the public key is not base64 text");
  auto lines = text_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment: "))
    return fail("the public key is not a minisign public-key file");
  auto raw = decode_b64(lines[1]);
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return fail("the public key line is not an Ed25519 key");
  MinisignKey key;
  // Offsets 2–9 hold the key id and 10–41 hold the key, matching the 42-byte check above.
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.public_key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text) {
  // The outer base64 decodes to four lines. Line two decodes to 74 bytes: a 2-byte algorithm, an
  // 8-byte key id and a 64-byte signature. Line four decodes to the 64-byte global signature.
  auto file = decode_b64(base64_text);
  if (!file) return fail("the signature is not base64 text");
  auto lines = text_lines(*file);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with("trusted comment: "))
    return fail("the signature is not a minisign signature file");
  auto raw = decode_b64(lines[1]);
  if (!raw || raw->size() != 74) return fail("the signature line is malformed");
  MinisignSignature sig;
  // "ED" marks a prehashed signature, "Ed" a signature over the raw file; any other pair is
  // refused.
  if (raw->compare(0, 2, "ED") == 0) sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") != 0) return fail("the signature algorithm is unknown");
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
  // The comment is stored as written and is not yet authentic; verify_trusted_comment proves it.
  sig.trusted_comment = std::string(lines[2].substr(std::string_view("trusted comment: ").size()));
  auto global = decode_b64(lines[3]);
  if (!global || global->size() != 64) return fail("the global signature is malformed");
  copy_bytes(sig.global_signature, *global);
  return sig;
}

Status verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig) {
  // The key ids are compared first, so a signature from another key gets its own message before
  // any cryptography runs.
  if (key.key_id != sig.key_id) return fail("the signature was made with another key");
  // The signed text is the 64 signature bytes followed by the comment; a 30-character comment
  // gives a 94-byte message.
  std::string signed_text(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_text += sig.trusted_comment;
  if (!ed25519_verify(key.public_key, sig.global_signature.data(), signed_text))
    return fail("the trusted comment does not verify");
  return {};
}

Status verify_file(const MinisignKey& key, const MinisignSignature& sig, const fs::path& file, std::uint64_t max_bytes) {
  // The trusted comment is checked first, so a package is never accepted under a forged comment.
  if (auto s = verify_trusted_comment(key, sig); !s) return s;
  std::string message;
  // A prehashed signature covers the 64-byte BLAKE2b-512 digest; otherwise the whole file is read,
  // up to max_bytes, and is itself the message.
  if (sig.prehashed) {
    auto digest = blake2b512_file(file);
    if (!digest) return std::unexpected(digest.error());
    message = std::move(*digest);
  } else {
    auto bytes = files::read_file(file, max_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    message = std::move(*bytes);
  }
  if (!ed25519_verify(key.public_key, sig.signature.data(), message)) return fail("the package does not verify");
  return {};
}

// Trace: "timestamp:1\tversion:1.2.0\tplatform:linux-x86_64" with "1.2.0" and "linux-x86_64" sets
// both flags and yields true. A field without a colon is skipped, and the value runs from the
// first colon to the field's end.
bool binds_version(std::string_view trusted_comment, std::string_view version, std::string_view platform) {
  bool has_version = false, has_platform = false;
  for (auto field : split(trusted_comment, '\t')) {
    auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    auto key = field.substr(0, colon), value = field.substr(colon + 1);
    if (key == "version") {
      // A mismatch fails at once, so if a key appears twice, both values must match.
      if (value != version) return false;
      has_version = true;
    } else if (key == "platform") {
      if (value != platform) return false;
      has_platform = true;
    }
  }
  return has_version && has_platform;
}

// ---- the update ----

UpdateConfig update_config_from_settings(const nlohmann::ordered_json& settings, const SemVer& current, fs::path target) {
  UpdateConfig c;
  // Only the first endpoint is used. A missing or mistyped entry leaves the endpoint or key empty,
  // and an empty key switches updates off.
  if (settings.contains("endpoints") && settings["endpoints"].is_array() && !settings["endpoints"].empty() &&
      settings["endpoints"][0].is_string())
    c.endpoint = settings["endpoints"][0].get<std::string>();
  if (settings.contains("pubkey") && settings["pubkey"].is_string()) c.public_key = settings["pubkey"].get<std::string>();
  // Only test builds let the environment replace the configured key.
  if (build::kTestBuild)
    if (const char* k = std::getenv("ORVANE_TEST_MINISIGN_PUBLIC_KEY")) c.public_key = k;
  c.current = current;
  c.target = std::move(target);
  c.user_agent = std::string("ORVANE-CLIENT/") + build::kVersion;
  return c;
}

Result<std::optional<OfferedUpdate>> check_for_update(const UpdateConfig& config) {
  // With updates off, no request is sent and nothing is offered.
  if (config.public_key.empty()) return std::nullopt;
  auto key = parse_minisign_public_key(config.public_key);
  // The configured key is parsed before any network traffic, so a broken key fails without
  // contacting the server.
  if (!key) return fail(kBadSignature, key.error().wrap("the built-in public key does not parse"));
  http::Session session(update_client(config));
  auto r = session.send(http::get(config.endpoint), kMaxFeed);
  if (!r) {
    if (r.error().kind == http::FailureKind::too_large) return fail(kBadFeed, Error("the feed is larger than 1 MiB"));
    return fail(kNoConnection, r.error().to_error());
  }
  // Status 204 means nothing to offer; it is tested before ok(), which would otherwise decide it.
  if (r->status == 204) return std::nullopt;
  if (!r->ok()) return fail(fmt::format(fmt::runtime(kRejected), r->status));
  auto entry = read_feed(r->body);
  if (!entry) return fail(kBadFeed, entry.error());
  // Equal or older versions are not offered: a feed of 1.2.0 when 1.2.0 is running gives null.
  if (compare_semver(entry->semver, config.current) <= 0) return std::nullopt;
  auto sig = parse_minisign_signature(entry->signature);
  if (!sig) return fail(kBadSignature, sig.error());
  // Only the trusted comment is authenticated here; the package bytes are verified after download.
  if (auto s = verify_trusted_comment(*key, *sig); !s) return fail(kBadSignature, s.error());
  // Without this an older signed package could be offered under a newer version.
  if (!binds_version(sig->trusted_comment, entry->version, kUpdatePlatform))
    return fail(kBadSignature, Error(fmt::format("the signature is not for version {} on {}", entry->version,
                                                 kUpdatePlatform)));
  // The parsed signature travels with the offer, so download_update can verify the file against
  // it.
  return OfferedUpdate{entry->version, entry->semver, entry->notes, entry->date, entry->url, *sig};
}

// Missing notes or date become JSON null rather than absent keys.
nlohmann::json offered_update_json(const OfferedUpdate& offer, const SemVer& current) {
  nlohmann::json j = nlohmann::json::object();
  j["version"] = offer.version;
  j["currentVersion"] = semver_text(current);
  j["notes"] = offer.notes ? nlohmann::json(*offer.notes) : nlohmann::json(nullptr);
  j["date"] = offer.date ? nlohmann::json(*offer.date) : nlohmann::json(nullptr);
  return j;
}

Result<StagedUpdate> download_update(const UpdateConfig& config, const OfferedUpdate& offer) {
  // The key is parsed again because only the signature, not the key, is kept in the offer.
  auto key = parse_minisign_public_key(config.public_key);
  if (!key) return fail(kBadSignature, key.error().wrap("the built-in public key does not parse"));
  remove_stale_siblings(config.target);
  // Created before anything is fetched: an unwritable folder fails here.
  fs::path staged = new_sibling_name(config.target);
  int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return fail(kCannotInstall, os_error("cannot create", staged, errno));
  // After the sibling exists, every failure goes through give_up, which closes the descriptor if
  // it is still open and removes the file.
  auto give_up = [&](Error e) -> Result<StagedUpdate> {
    if (fd >= 0) ::close(fd);
    ::unlink(staged.c_str());
    return std::unexpected(std::move(e));
  };

  // A copy of the feed client with streaming settings added; config.read_stall (30 s by default)
  // becomes the stall timeout.
  http::HttpClient client = update_client(config);
  client.stream_reads_timed_alone = true;
  client.stall_timeout = config.read_stall;
  // The handlers record why they stopped the transfer, because the stream call reports only its
  // own result.
  long refused_status = 0;
  bool too_large = false;
  int write_err = 0;
  std::uint64_t total = 0;
  http::StreamHandlers handlers;
  handlers.on_head = [&](const http::ResponseHead& head) {
    if (!head.ok()) {
      refused_status = head.status;
      return false;
    }
    // An announced length over max_package stops the transfer before any byte arrives; for
    // example, 300 MiB against the default 256 MiB. Without a length, on_chunk's running total
    // catches it.
    if (auto n = head.content_length(); n && *n > config.max_package) {
      too_large = true;
      return false;
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    // The total is updated before writing, so the chunk that crosses the cap is never written.
    total += chunk.size();
    if (total > config.max_package) {
      too_large = true;
      return false;
    }
    write_err = files::write_all(fd, chunk);
    return write_err == 0;
  };
  auto r = http::stream(client, http::get(offer.url), handlers);
  // The handlers' reasons are checked before r, so a refusal, oversize or write error is reported
  // by its own cause even when the stream also failed.
  if (refused_status != 0) return give_up(Error(fmt::format(fmt::runtime(kRejected), refused_status)));
  if (too_large)
    return give_up(Error(kCannotInstall, Error(fmt::format("the package is larger than {} bytes", config.max_package))));
  if (write_err != 0) return give_up(Error(kCannotInstall, os_error("cannot write", staged, write_err)));
  if (!r) return give_up(Error(kNoConnection, r.error().to_error()));
  // Flushing before closing puts the bytes on disk before they are verified and later renamed.
  // std::exchange sets fd to -1, so give_up never closes it twice.
  if (::fsync(fd) != 0) return give_up(Error(kCannotInstall, os_error("cannot flush", staged, errno)));
  if (::close(std::exchange(fd, -1)) != 0) return give_up(Error(kCannotInstall, os_error("cannot close", staged, errno)));
  // The file is verified as it lies on disk after closing, not as the bytes were received.
  if (auto s = verify_file(*key, offer.signature, staged, config.max_package); !s)
    return give_up(Error(kBadSignature, s.error()));
  return StagedUpdate{staged, offer.version};
}

// Reads the first 20 header bytes. Bytes 0–3 must be the ELF magic, byte 4 class 2 (64-bit) and
// byte 5 data 1 (little-endian). The little-endian pair 16–17 is e_type (2 executable, 3 shared
// object) and 18–19 is e_machine (62, x86-64). A shorter file is false.
bool is_x86_64_elf(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char h[20] = {};
  ssize_t n = ::pread(fd, h, sizeof h, 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof h)) return false;
  const bool magic = h[0] == 0x7f && h[1] == 'E' && h[2] == 'L' && h[3] == 'F';
  const bool elf64_le = h[4] == 2 && h[5] == 1;
  const unsigned type = h[16] | (h[17] << 8), machine = h[18] | (h[19] << 8);
  return magic && elf64_le && (type == 2 || type == 3) && machine == 62;
}

Status install_update(const UpdateConfig& config, const StagedUpdate& staged) {
  const fs::path& file = staged.file;
  auto give_up = [&](Error e) -> Status {
    ::unlink(file.c_str());
    return std::unexpected(std::move(e));
  };
  // A signed file that cannot start here would leave a launcher that never starts again; one that
  // reports another version would be offered again at every start.
  if (!is_x86_64_elf(file)) return give_up(Error(kWontRun, Error("the package is not an x86-64 ELF program")));
  // The probe captures at most 4096 bytes of stdout, discards stderr and is limited by
  // probe_timeout (10 s by default).
  process::Spec spec;
  spec.argv = {file.string(), "--version"};
  spec.out = process::Stream::pipe;
  spec.err = process::Stream::null;
  auto probe = process::run_capture(spec, config.probe_timeout, 4096);
  // A file just written may still be open in a child that another thread is starting.
  for (int attempt = 0; !probe && attempt < 10 && probe.error().message.ends_with(std::strerror(ETXTBSY)); ++attempt) {
    std::this_thread::sleep_for(50ms);
    probe = process::run_capture(spec, config.probe_timeout, 4096);
  }
  if (!probe) return give_up(Error(kWontRun, probe.error()));
  if (probe->exit_code != 0)
    return give_up(Error(kWontRun, Error(fmt::format("--version ended with exit code {}", probe->exit_code))));
  // The trimmed output must equal the version exactly as the feed spelled it: "1.2.0\n" passes for
  // "1.2.0", but "v1.2.0" fails.
  if (text::trim(probe->out) != staged.version)
    return give_up(Error(kWontRun, Error(fmt::format("--version printed {} instead of {}", text::debug_quoted(probe->out),
                                                     staged.version))));
  // The staged file was created 0700. Only the target's permission bits (mode & 0777, e.g. 0755)
  // are copied to it.
  struct stat st{};
  if (::stat(config.target.c_str(), &st) != 0)
    return give_up(Error(kCannotInstall, os_error("cannot read the mode of", config.target, errno)));
  if (::chmod(file.c_str(), st.st_mode & 0777) != 0)
    return give_up(Error(kCannotInstall, os_error("cannot set the mode of", file, errno)));
  // The contents are flushed before the rename, so the name never points at unflushed data.
  if (auto s = files::fsync_path(file); !s) return give_up(Error(kCannotInstall, s.error()));
  // The rename replaces the target in one step within its folder; if it fails, the old executable
  // stays and the sibling is removed.
  if (::rename(file.c_str(), config.target.c_str()) != 0)
    return give_up(Error(kCannotInstall, os_error("cannot replace", config.target, errno)));
  // The new file is in place; a folder that cannot be flushed does not undo that.
  (void)files::fsync_dir(config.target.parent_path());
  return {};
}

// ---- the plug-in's state ----

Updater::Updater(UpdateConfig config) : config_(std::move(config)) {}

// A staged file that was downloaded but never installed is removed when the Updater ends.
Updater::~Updater() {
  if (staged_) ::unlink(staged_->file.c_str());
}

Result<nlohmann::json> Updater::check() {
  std::lock_guard lock(busy_);
  // Clearing first means a failed check leaves no earlier offer for a later download.
  offered_.reset();
  auto r = check_for_update(config_);
  if (!r) return std::unexpected(r.error());
  // An empty result, whether nothing newer or updates off, answers JSON null.
  if (!*r) return nlohmann::json(nullptr);
  offered_ = std::move(**r);
  return offered_update_json(*offered_, config_.current);
}

Status Updater::download_locked() {
  if (!offered_) return fail(kCannotInstall, Error("no update has been offered"));
  // Any earlier staged file is removed first, so at most one sibling is tracked.
  if (staged_) {
    ::unlink(staged_->file.c_str());
    staged_.reset();
  }
  auto s = download_update(config_, *offered_);
  if (!s) return std::unexpected(s.error());
  staged_ = std::move(*s);
  return {};
}

Status Updater::install_locked() {
  if (!staged_) return fail(kCannotInstall, Error("no update has been downloaded"));
  // The state is cleared before installing because install_update removes the file whatever
  // happens; a second install then reports that nothing has been downloaded.
  StagedUpdate staged = std::move(*staged_);
  staged_.reset();
  return install_update(config_, staged);
}

Status Updater::download() {
  // This check runs before locking. check() has none because check_for_update already answers
  // nothing when the key is empty.
  if (config_.public_key.empty()) return fail(kDisabled);
  std::lock_guard lock(busy_);
  return download_locked();
}

Status Updater::install() {
  if (config_.public_key.empty()) return fail(kDisabled);
  std::lock_guard lock(busy_);
  return install_locked();
}

Status Updater::download_and_install() {
  if (config_.public_key.empty()) return fail(kDisabled);
  std::lock_guard lock(busy_);
  // One lock covers both steps, so no other command can change the offer or the staged file
  // between them.
  if (auto s = download_locked(); !s) return s;
  return install_locked();
}

}  // namespace orvane::updater
