#pragma once
// The core staged write (a temporary sibling renamed over its target when complete) with the
// library's error kind: every failure of the operating system is Io.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/files.hpp"
#include "kestrun/errors.hpp"

namespace kestrun::detail {

class StagedFile {
 public:
  StagedFile() = default;

  // A new temporary sibling of `target` (its folder must exist); `stale`: see
  // orvane::files::StagedWrite.
  static Result<StagedFile> create(const std::filesystem::path& target, orvane::files::StaleTemps* stale = nullptr);
  // The same for the entry `name` of the folder open as `dir_fd`, which the staged file takes
  // over (and closes, on failure too); `folder`: its path for `stale`, when known.
  static Result<StagedFile> create_in(int dir_fd, std::string name, orvane::files::StaleTemps* stale = nullptr,
                                      std::string_view folder = {});

  bool is_open() const { return file_.is_open(); }
  const std::string& temp_name() const { return file_.temp_name(); }
  int dir_fd() const { return file_.dir_fd(); }

  Status write(std::string_view bytes);
  // Closes the file (flushed to disk first when `durable`) and renames it over the target;
  // a folder that cannot be flushed afterwards does not undo the rename.
  Status commit(bool durable);
  void discard() { file_.discard(); }

 private:
  explicit StagedFile(orvane::files::StagedWrite file) : file_(std::move(file)) {}
  orvane::files::StagedWrite file_;
};

// An errno value, or that of the last failed call, as the Io kind.
KestrunError os_error(int err);
KestrunError last_os_error();

}  // namespace kestrun::detail
