#pragma once
// A file written under a temporary sibling name and renamed over its target only when it is
// complete: a torn write never stands at the target name, and a file that a running game has
// mapped (a native library) is replaced, never truncated in place. Temporary names fit
// NAME_MAX for every legal target name, and those that an interrupted earlier write of the
// same target left behind are removed when it is written again.

#include <filesystem>
#include <string>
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
  // The same for the entry `name` of the folder open as `dir_fd` (the descriptor is
  // duplicated; nothing is resolved through a path again).
  static Result<StagedFile> create_in(int dir_fd, std::string name);

  bool is_open() const { return fd_ >= 0; }
  // The temporary file's name inside the target's folder.
  const std::string& temp_name() const { return temp_; }
  // The open folder holding the temporary file and the target.
  int dir_fd() const { return dir_; }

  // Io on a write failure (an interrupted write is retried).
  Status write(std::string_view bytes);
  // Closes the file (flushed to disk first when `durable`) and renames it over the target.
  Status commit(bool durable);
  // Closes and removes the temporary file.
  void discard();

 private:
  int dir_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string temp_;
};

// An errno value, or that of the last failed call, as the Io kind.
KestrunError os_error(int err);
KestrunError last_os_error();

}  // namespace kestrun::detail
