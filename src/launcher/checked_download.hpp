#pragma once
// One file of known size and SHA-1 fetched into a temporary sibling, checked, then put in
// place. Serves the Java runtime files and LaunchWrapper, which word their failures apart.
// The temporary name carries the target's name (files::temp_name), so a run killed mid-body
// leaves nothing that the next download of the same target does not remove.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "core/http.hpp"
#include "core/result.hpp"

namespace orvane::launcher {

struct CheckedDownloadTexts {
  std::string no_answer;     // the request got no answer (cause: the client's error)
  std::string rejected;      // an error status
  std::string wrong_length;  // the answer states another body length
  std::string too_large;     // the body ran past the size
  std::string mismatch;      // the size or the digest differs at the end
  // Formats naming the target for a failed delete of the old target and a failed rename;
  // empty: the system error alone.
  std::string replace_failed;
  std::string publish_failed;
};

struct CheckedDownload {
  std::string url;
  std::filesystem::path target;
  std::uint64_t size = 0;
  std::string sha1;         // hex, compared without regard to case
  mode_t mode = 0644;
};

// The temporary file is removed on every failure (a failed removal is ignored). Stale
// temporaries of the target go first, through `stale` when given (many files of one walk).
Status download_checked(http::Session& session, const CheckedDownload& file, const CheckedDownloadTexts& texts,
                        files::StaleTemps* stale = nullptr);

// Whether `path` is a regular file of `size` bytes whose SHA-1 is `sha1` (either case).
// Fails only when an existing file cannot be inspected or read.
Result<bool> file_matches(const std::filesystem::path& path, std::uint64_t size, const std::string& sha1);

}  // namespace orvane::launcher
