#pragma once
// The library's network and file-integrity layer: its HTTP client, version JSON and text
// fetches (one of them cached process-wide), SHA-1 of files, and the download runner that
// makes a list of files present and valid, reporting each step to the caller.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/http.hpp"
#include "core/result.hpp"
#include "kestrun/errors.hpp"
#include "kestrun/version_json.hpp"

namespace kestrun {

// ---- download tasks and progress events ----------------------------------------------------

// The rule that decides whether a present file stays.
struct DownloadCheck {
  // Stays when its digest equals `expected` byte for byte; a download is verified against it.
  struct Sha1 {
    std::string expected;
    bool operator==(const Sha1&) const = default;
  };
  // Downloaded on every run; without a digest, so a download must be a ZIP archive.
  struct Always {
    bool operator==(const Always&) const = default;
  };
  // Downloaded only when absent; without a digest, so a download must be a ZIP archive.
  struct IfMissing {
    bool operator==(const IfMissing&) const = default;
  };

  std::variant<Sha1, Always, IfMissing> value;
  bool operator==(const DownloadCheck&) const = default;
};

struct DownloadTask {
  DownloadCheck check;
  std::string url;
  std::filesystem::path path;
  std::string label;
  bool operator==(const DownloadTask&) const = default;
};

enum class InstallStage : std::uint8_t { resolve, libraries, assets, runtime, natives, loader, verify };

struct InstallEvent {
  struct Stage {
    InstallStage stage = InstallStage::resolve;
    bool operator==(const Stage&) const = default;
  };
  struct Started {
    std::string label;
    std::filesystem::path path;
    bool operator==(const Started&) const = default;
  };
  // `unverified`: kept because it exists (IfMissing), not because its digest matched.
  struct Skipped {
    std::string label;
    bool unverified = false;
    bool operator==(const Skipped&) const = default;
  };
  struct Finished {
    std::string label;
    bool operator==(const Finished&) const = default;
  };
  struct Progress {
    std::uint64_t current = 0;
    std::optional<std::uint64_t> total;
    std::string message;
    bool operator==(const Progress&) const = default;
  };

  std::variant<Stage, Started, Skipped, Finished, Progress> value;
  bool operator==(const InstallEvent&) const = default;
};

// The caller's context and a function that receives each event by value, synchronously on
// the installing thread. The library keeps no reference to it after the call returns.
struct ProgressCallback {
  void* context = nullptr;
  void (*function)(void* context, InstallEvent event) = nullptr;

  void operator()(InstallEvent event) const {
    if (function != nullptr) function(context, std::move(event));
  }
  // A callback that drops every event.
  static ProgressCallback none() { return {}; }
};

// A callback that forwards to `receiver(InstallEvent)`; `receiver` must outlive the call it
// is handed to.
template <class F>
ProgressCallback progress_to(F& receiver) {
  return ProgressCallback{
      .context = const_cast<void*>(static_cast<const void*>(&receiver)),
      .function = [](void* ctx, InstallEvent event) { (*static_cast<F*>(ctx))(std::move(event)); },
  };
}

// ---- client and fetches ---------------------------------------------------------------------

// A fresh client: user agent "kestrun/0.1.2", 30 s time-out (per read while a body is
// streamed to a file), at most 10 redirects, HTTPS only. Network when it cannot be set up.
Result<orvane::http::Session> build_http_client();

// GET and read a version JSON document; every failure after the client is built is Network.
Result<VersionJson> fetch_version_json(std::string_view url);

// GET and read the body as text (the answer's charset, UTF-8 otherwise). A status from 400
// to 599 and every other failure after the client is built is Network.
Result<std::string> fetch_text(std::string_view url);

// The body of a successful (2xx) answer as text, kept in a process-wide cache for an hour.
// One lock, held across the request, serialises all callers. Failures, an unsuccessful
// status included, are the HTTP client's own errors and are never cached.
orvane::Result<std::string> fetch_text_cached(std::string_view url);

// SHA-1 of the whole file as 40 lower-case hex digits; Io when it cannot be read.
Result<std::string> sha1_file(const std::filesystem::path& path);

// Runs the tasks one after another with one client (one connection reused across tasks).
// Every file is written to a temporary sibling and renamed into place only when complete
// and checked: a Sha1 file against its digest, a file without a digest (IfMissing, Always:
// jars known by name) as a readable ZIP archive (Zip otherwise), so an interrupted or wrong
// download never stands at the target name. The first failure ends the run.
Status run_download_tasks(std::span<const DownloadTask> tasks, ProgressCallback progress);

namespace testing {
// Empties the cache of fetch_text_cached.
void reset_text_cache();
// The clock the cache ages its entries by; null restores the system clock.
void set_text_cache_clock(std::chrono::system_clock::time_point (*now)());
// Replaces the 30 s time-out (whole answer and silent read alike) of the library's clients;
// zero restores it.
void set_http_timeout(std::chrono::milliseconds timeout);
}  // namespace testing

}  // namespace kestrun
