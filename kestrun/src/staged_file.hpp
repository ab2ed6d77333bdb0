#pragma once
// A file written under a temporary sibling name and renamed over its target only when it is
// complete: a torn write never stands at the target name, and a file that a running game has
// mapped (a native library) is replaced, never truncated in place.

#include <filesystem>
#include <string_view>

#include "kestrun/errors.hpp"

namespace kestrun::detail {

class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  // Removes the temporary file unless it was committed.
  ~StagedFile();

  // Creates a new temporary sibling of `target` (its folder must exist). Io on failure.
  static Result<StagedFile> create(const std::filesystem::path& target);

  bool is_open() const { return fd_ >= 0; }
  const std::filesystem::path& temp_path() const { return temp_; }

  // Io on a write failure (an interrupted write is retried).
  Status write(std::string_view bytes);
  // Closes the file (flushed to disk first when `durable`) and renames it over the target.
  Status commit(bool durable);
  // Closes and removes the temporary file.
  void discard();

 private:
  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

// An errno value, or that of the last failed call, as the Io kind.
KestrunError os_error(int err);
KestrunError last_os_error();

}  // namespace kestrun::detail
