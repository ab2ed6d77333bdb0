#pragma once
// Self-update: the update feed, semantic versions, minisign signatures (verified with OpenSSL)
// and the replacement of the launcher's own executable.
//
// A check reads the feed and offers an update only when its version is newer than the running
// one and its signature's trusted comment names exactly that version and this platform. The
// install streams the package into a sibling of the executable, verifies the finished file,
// starts it once with `--version` and only then renames it over the executable; any failure
// removes the sibling and leaves the executable as it was.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/semver.hpp"
#include "core/http.hpp"
#include "core/result.hpp"

namespace orvane::updater {

using app::SemVer;

// ---- minisign ------------------------------------------------------------------------------

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file; "Ed": the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// The base64 text of a whole minisign public-key file (comment line and key line).
Result<MinisignKey> parse_minisign_public_key(std::string_view base64_text);
// The base64 text of a whole .minisig file.
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text);
// The key ids match and the global signature holds, so the trusted comment is authentic.
Status verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig);
// The trusted comment check and the signature over the file's bytes as they are on disk.
Status verify_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file,
                   std::uint64_t max_bytes);
// The trusted comment's tab-separated "key:value" fields hold version:<version> and
// platform:<platform>.
bool binds_version(std::string_view trusted_comment, std::string_view version, std::string_view platform);

// ---- the update ----------------------------------------------------------------------------

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateConfig {
  std::string endpoint;    // the feed's https address
  std::string public_key;  // base64 of the minisign public-key file; empty: updates are off
  SemVer current;
  std::filesystem::path target;  // the executable's real path, resolved at start-up
  std::string user_agent;
  std::chrono::milliseconds probe_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds read_stall{std::chrono::seconds(30)};
  std::uint64_t max_package = 256ull * 1024 * 1024;
  std::optional<http::TestTransport> transport;  // tests; else the process-wide one
};

// From the updater's plug-in settings ("endpoints", "pubkey"); test builds take the key from
// ORVANE_TEST_MINISIGN_PUBLIC_KEY when that is set.
UpdateConfig update_config_from_settings(const nlohmann::ordered_json& settings, const SemVer& current,
                                         std::filesystem::path target);

struct OfferedUpdate {
  std::string version;  // as the feed writes it
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // "pub_date" as written
  std::string url;
  MinisignSignature signature;
};

// null when the feed offers nothing newer (or updates are off: then nothing is sent).
Result<std::optional<OfferedUpdate>> check_for_update(const UpdateConfig& config);
// {version, currentVersion, notes, date} for the page.
nlohmann::json offered_update_json(const OfferedUpdate& offer, const SemVer& current);

struct StagedUpdate {
  std::filesystem::path file;  // the verified package beside the target
  std::string version;
};

// Removes siblings of an earlier run, streams the package into a new sibling and verifies it.
Result<StagedUpdate> download_update(const UpdateConfig& config, const OfferedUpdate& offer);
// Probes the staged package, gives it the target's mode and renames it over the target.
// The staged file is gone afterwards, whatever happened.
Status install_update(const UpdateConfig& config, const StagedUpdate& staged);

// True for an x86-64 ELF executable or shared object (what this machine can start).
bool is_x86_64_elf(const std::filesystem::path& file);

// The plug-in's state: the last offered and the last downloaded update; one command at a time.
class Updater {
 public:
  explicit Updater(UpdateConfig config);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  const UpdateConfig& config() const { return config_; }
  Result<nlohmann::json> check();
  Status download();
  Status install();
  Status download_and_install();

 private:
  Status download_locked();
  Status install_locked();
  UpdateConfig config_;
  std::mutex busy_;
  std::optional<OfferedUpdate> offered_;
  std::optional<StagedUpdate> staged_;
};

}  // namespace orvane::updater
