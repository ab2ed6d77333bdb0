#include "kestrun/downloads.hpp"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files.hpp"
#include "core/zip.hpp"
#include "install_scope.hpp"
#include "staged_file.hpp"

namespace kestrun {

namespace http = orvane::http;
namespace fs = std::filesystem;

namespace {

KestrunError network(const http::Failure& failure) { return KestrunError::Network{failure.to_error()}; }
KestrunError network(orvane::Error error) { return KestrunError::Network{std::move(error)}; }

// A streamed body must keep moving; the whole transfer has no limit of its own, so a large
// file on a slow line still finishes.
http::Request streamed_get(std::string url) {
  http::Request request = http::get(std::move(url));
  request.timeout = http::milliseconds{0};
  return request;
}

Result<http::Response> get_checked(http::Session& session, std::string_view url) {
  auto answer = session.send(http::get(std::string(url)));
  if (!answer) return fail(network(answer.error()));
  if (http::error_status(answer->status)) return fail(network(http::status_error(*answer)));
  return std::move(*answer);
}

bool is_present(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows symbolic links; errors count as absent
}

using orvane::files::Fd;

// The folder `parent`, open; made with its missing ancestors only when it cannot be opened
// (then nothing in it is stale, and nothing else is in it).
Result<int> open_folder(const fs::path& parent, detail::InstallScope& scope) {
  const char* name = parent.empty() ? "." : parent.c_str();
  int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return fd;
  const bool missing = errno == ENOENT;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(io_error(ec));
  fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(detail::last_os_error());
  if (missing) {
    scope.stale.made(fd, parent.native());
    scope.made_folders.insert(parent.native());
  }
  return fd;
}

// A present regular file (links followed) open for reading, or -1 when the target counts as
// absent. One lookup of the path serves the presence test and the hash.
Result<int> open_if_present(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // Present but unreadable: hashing it fails, as it would after a separate presence test.
    if (err != ENOENT && err != ENOTDIR && is_present(path)) return fail(detail::os_error(err));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Result<std::string> sha1_of(int fd) {
  orvane::files::Hasher hasher(orvane::files::Algo::sha1);
  int err = orvane::files::read_blocks(fd, [&](std::string_view block) {
    hasher.update(block);
    return true;
  });
  if (err != 0) return fail(detail::os_error(err));
  return hasher.finish_hex();
}

struct TextCacheEntry {
  std::string text;
  std::chrono::system_clock::time_point fetched;
};

struct TextCache {
  std::mutex mu;
  std::map<std::string, TextCacheEntry, std::less<>> entries;
};

TextCache& text_cache() {
  static TextCache cache;
  return cache;
}

std::atomic<std::chrono::system_clock::time_point (*)()> g_cache_clock{nullptr};

std::chrono::system_clock::time_point cache_now() {
  auto now = g_cache_clock.load();
  return now != nullptr ? now() : std::chrono::system_clock::now();
}

constexpr std::int64_t kTextCacheSeconds = 3600;

std::atomic<std::int64_t> g_timeout_override_ms{0};

http::HttpClient with_timeout(http::HttpClient client) {
  if (std::int64_t ms = g_timeout_override_ms.load(); ms > 0) {
    client.request_timeout = http::milliseconds{ms};
    client.stall_timeout = http::milliseconds{ms};
  }
  return client;
}

// Files known by name only are jars: they must at least be readable ZIP archives.
Status check_archive(const detail::StagedFile& file) {
  int fd = ::openat(file.dir_fd(), file.temp_name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(detail::last_os_error());
  auto checked = orvane::zip::check_archive(fd);
  ::close(fd);
  if (!checked) return fail(KestrunError::Zip{std::move(checked.error())});
  return {};
}

// One download into a staged sibling of the task's target; renamed into place only when the
// body is complete and, for Sha1, its digest matches.
Status download(http::Session& session, const DownloadTask& task, detail::InstallScope& scope) {
  const fs::path parent = task.path.parent_path();
  auto folder = open_folder(parent, scope);
  if (!folder) return fail(std::move(folder.error()));
  Fd dir(*folder);

  const auto* sha1 = std::get_if<DownloadCheck::Sha1>(&task.check.value);
  orvane::files::Hasher hasher(orvane::files::Algo::sha1);
  detail::StagedFile file;
  std::optional<KestrunError> failure;

  auto open_file = [&]() -> bool {
    auto staged =
        detail::StagedFile::create_in(dir.release(), task.path.filename().native(), &scope.stale, parent.native());
    if (!staged) {
      failure = std::move(staged.error());
      return false;
    }
    file = std::move(*staged);
    return true;
  };

  http::StreamHandlers handlers{
      .on_head =
          [&](const http::ResponseHead& head) {
            if (http::error_status(head.status)) {
              failure = network(http::status_error(head));
              return false;
            }
            return open_file();
          },
      .on_chunk =
          [&](std::string_view chunk) {
            if (!file.is_open() && !open_file()) return false;
            if (auto written = file.write(chunk); !written) {
              failure = std::move(written.error());
              return false;
            }
            if (sha1 != nullptr) hasher.update(chunk);
            return true;
          },
  };

  auto answer = session.stream(streamed_get(task.url), handlers);
  if (failure) return fail(std::move(*failure));
  if (!answer) return fail(network(answer.error()));
  if (http::error_status(answer->status)) return fail(network(http::status_error(*answer)));
  if (!file.is_open() && !open_file()) return fail(std::move(*failure));

  if (sha1 != nullptr) {
    std::string actual = hasher.finish_hex();
    if (actual != sha1->expected) {
      file.discard();
      return fail(KestrunError::ChecksumMismatch{task.path, sha1->expected, std::move(actual)});
    }
  } else if (auto archive = check_archive(file); !archive) {
    // Without a digest, a login page or an empty answer would be kept as the jar for good.
    file.discard();
    return archive;
  }
  // A verified file is checked again on every run; an unverified one is trusted from now on,
  // so it must survive a crash whole.
  if (auto committed = file.commit(/*durable=*/sha1 == nullptr); !committed) return committed;
  if (sha1 != nullptr) {
    scope.verified.insert_or_assign(task.path.native(), sha1->expected);
  } else {
    scope.verified.erase(task.path.native());
    scope.written_unchecked.insert(task.path.native());
  }
  return {};
}

}  // namespace

Result<http::Session> build_http_client() {
  try {
    return http::Session(with_timeout(http::HttpClient::kestrun()));
  } catch (const std::exception& e) {
    return fail(network(orvane::Error(std::string("cannot build the HTTP client: ") + e.what())));
  }
}

Result<VersionJson> fetch_version_json(std::string_view url) {
  auto session = build_http_client();
  if (!session) return fail(std::move(session.error()));
  auto answer = get_checked(*session, url);
  if (!answer) return fail(std::move(answer.error()));
  auto doc = parse_version_json(answer->body);
  if (!doc) return fail(network(orvane::Error("error decoding response body", std::move(doc.error()))));
  return std::move(*doc);
}

Result<std::string> fetch_text(std::string_view url) {
  auto session = build_http_client();
  if (!session) return fail(std::move(session.error()));
  auto answer = get_checked(*session, url);
  if (!answer) return fail(std::move(answer.error()));
  return answer->text();
}

orvane::Result<std::string> fetch_text_cached(std::string_view url) {
  TextCache& cache = text_cache();
  std::lock_guard lock(cache.mu);
  if (auto it = cache.entries.find(url); it != cache.entries.end()) {
    auto age = std::chrono::duration_cast<std::chrono::seconds>(cache_now() - it->second.fetched).count();
    if (age <= kTextCacheSeconds) return it->second.text;
  }
  http::Session session(with_timeout(http::HttpClient::kestrun_text()));
  auto answer = session.send(http::get(std::string(url)));
  if (!answer) return std::unexpected(answer.error().to_error());
  // An error page is not the document: it is reported, and the next call asks again.
  if (!answer->ok()) return std::unexpected(http::status_error(*answer));
  std::string text = answer->text();
  cache.entries.insert_or_assign(std::string(url), TextCacheEntry{text, cache_now()});
  return text;
}

Result<std::string> sha1_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return fail(detail::last_os_error());
  return sha1_of(fd.fd);
}

Status run_download_tasks(std::span<const DownloadTask> tasks, ProgressCallback progress) {
  detail::InstallScope scope;
  return detail::run_download_tasks(tasks, progress, scope);
}

namespace detail {

Status run_download_tasks(std::span<const DownloadTask> tasks, ProgressCallback progress, InstallScope& scope) {
  auto session = build_http_client();
  if (!session) return fail(std::move(session.error()));

  for (const DownloadTask& task : tasks) {
    if (const auto* sha1 = std::get_if<DownloadCheck::Sha1>(&task.check.value)) {
      // Checked earlier in this install against the same digest: not read again.
      auto known = scope.verified.find(task.path.native());
      bool intact = known != scope.verified.end() && known->second == sha1->expected;
      if (!intact && !scope.surely_absent(task.path)) {
        auto opened = open_if_present(task.path);
        if (!opened) return fail(std::move(opened.error()));
        if (*opened >= 0) {
          Fd fd(*opened);
          auto digest = sha1_of(fd.fd);
          if (!digest) return fail(std::move(digest.error()));
          intact = *digest == sha1->expected;
          if (intact) scope.verified.insert_or_assign(task.path.native(), sha1->expected);
        }
      }
      if (intact) {
        progress(InstallEvent{InstallEvent::Skipped{task.label, false}});
        continue;
      }
    } else if (std::holds_alternative<DownloadCheck::IfMissing>(task.check.value) && is_present(task.path)) {
      progress(InstallEvent{InstallEvent::Skipped{task.label, true}});
      continue;
    }
    progress(InstallEvent{InstallEvent::Started{task.label, task.path}});
    if (auto done = download(*session, task, scope); !done) return done;
    progress(InstallEvent{InstallEvent::Finished{task.label}});
  }
  return {};
}

}  // namespace detail

namespace testing {

void reset_text_cache() {
  TextCache& cache = text_cache();
  std::lock_guard lock(cache.mu);
  cache.entries.clear();
}

void set_text_cache_clock(std::chrono::system_clock::time_point (*now)()) { g_cache_clock.store(now); }

void set_http_timeout(std::chrono::milliseconds timeout) { g_timeout_override_ms.store(timeout.count()); }

}  // namespace testing

}  // namespace kestrun
