/*
 * Downloads one file of known size and SHA-1 and installs it only if it matches. The stream
 * handlers refuse an error status or a wrong Content-Length before any temporary file exists. Each
 * chunk is counted, hashed and written to a staged temporary next to the target. After the
 * transfer, size and digest are compared and the mode is set. The temporary is then durably
 * closed, any existing target is removed, and the temporary is published under the target's name.
 * Every failure path goes through `cleanup`, which discards the staged file.
 */
#include "launcher/checked_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;

namespace {

Error os_error(const fs::path& path, int err) { return Error(fmt::format("{}: {}", path.string(), std::strerror(err))); }

}  // namespace

Result<bool> file_matches(const fs::path& path, std::uint64_t size, const std::string& sha1) {
  struct stat st{};
  // A missing path, or a missing directory on the way to it, is a plain mismatch. Any other stat
  // error fails.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(os_error(path, errno));
  }
  // Wrong type or size is rejected without reading the file. The digest is compared only when the
  // hex lengths agree, ignoring case.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) return false;
  auto digest = files::sha1_file_hex(path);
  if (!digest) return std::unexpected(digest.error());
  return digest->size() == sha1.size() && text::iequals_ascii(*digest, sha1);
}

Status download_checked(http::Session& session, const CheckedDownload& file, const CheckedDownloadTexts& texts,
                        files::StaleTemps* stale) {
  const fs::path folder = file.target.parent_path();
  files::StagedWrite staged;
  // Set when a handler stops the transfer. It is checked before the stream's result, so the
  // handler's reason is the one reported.
  std::optional<Error> own;  // a failure of ours that stopped the transfer
  std::uint64_t total = 0;
  files::Hasher hasher(files::Algo::sha1);

  // A failure before a name was tried still names a temporary of the target.
  auto temp_path = [&](const std::string& name) {
    // A failure with no temporary name reported falls back to the name the target's temporary
    // would have.
    return folder / (name.empty() ? files::temp_name(file.target.filename().native()) : name);
  };
  auto staged_error = [&](const files::StagedWrite::Failure& f) { return os_error(temp_path(f.temp), f.err); };
  auto cleanup = [&](Error e) -> Status {
    staged.discard();
    return std::unexpected(std::move(e));
  };

  http::StreamHandlers handlers;
  handlers.on_head = [&](const http::ResponseHead& head) {
    // Refused before a temporary is created, so an error status leaves no file behind.
    if (http::error_status(head.status)) {
      own = Error(texts.rejected, http::status_error(head));
      return false;
    }
    // Checked only when the answer states a length.
    if (auto length = head.content_length(); length && *length != file.size) {
      own = Error(texts.wrong_length);
      return false;
    }
    auto created = files::StagedWrite::create(file.target, stale);
    if (!created) {
      own = staged_error(created.error());
      return false;
    }
    staged = std::move(*created);
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    // The addition saturates at UINT64_MAX instead of wrapping, so a huge total still exceeds
    // file.size below.
    total = chunk.size() > UINT64_MAX - total ? UINT64_MAX : total + chunk.size();
    // Checked before hashing and writing, so bytes past the size never reach the disk.
    if (total > file.size) {
      own = Error(texts.too_large);
      return false;
    }
    hasher.update(chunk);
    if (auto written = staged.write(chunk); !written) {
      own = staged_error(written.error());
      return false;
    }
    return true;
  };
  auto answer = session.stream(http::get(file.url), handlers);
  if (own) return cleanup(std::move(*own));
  if (!answer) {
    // A broken body carries its own error; any other failure is wrapped under `no_answer`.
    if (answer.error().kind == http::FailureKind::broken_body) return cleanup(answer.error().to_error());
    return cleanup(Error(texts.no_answer, answer.error().to_error()));
  }
  if (!staged.is_open()) return cleanup(Error(texts.mismatch));  // no head reached us (cannot happen with an answer)
  // The total catches a body that ended short, and the digest catches wrong content of the right
  // length.
  if (total != file.size || !text::iequals_ascii(hasher.finish_hex(), file.sha1)) return cleanup(Error(texts.mismatch));
  // Any mode other than 0644 is set through the open descriptor, before the close.
  if (file.mode != 0644 && ::fchmod(staged.fd(), file.mode) != 0) {
    return cleanup(os_error(temp_path(staged.temp_name()), errno));
  }
  // The close is durable, so the data is on disk before the name can point at it.
  if (auto closed = staged.close(/*durable=*/true); !closed) return cleanup(staged_error(closed.error()));

  struct stat st{};
  // lstat does not follow links, so an existing symlink at the target is itself removed. A
  // `replace_failed` text, when set, is a runtime format that takes the target path as its one
  // argument.
  if (::lstat(file.target.c_str(), &st) == 0) {
    std::error_code ec;
    fs::remove(file.target, ec);
    if (ec) {
      Error cause(fmt::format("{}: {}", file.target.string(), ec.message()));
      if (texts.replace_failed.empty()) return cleanup(std::move(cause));
      return cleanup(Error(fmt::format(fmt::runtime(texts.replace_failed), file.target.string()), std::move(cause)));
    }
  }
  const fs::path temp = temp_path(staged.temp_name());
  // `publish_failed` is used the same way as `replace_failed`, and an empty text leaves the system
  // error alone.
  if (auto published = staged.publish(/*durable=*/false); !published) {
    Error cause(fmt::format("cannot move {} to {}: {}", temp.string(), file.target.string(),
                            std::strerror(published.error().err)));
    if (texts.publish_failed.empty()) return cleanup(std::move(cause));
    return cleanup(Error(fmt::format(fmt::runtime(texts.publish_failed), file.target.string()), std::move(cause)));
  }
  return {};
}

}  // namespace orvane::launcher
