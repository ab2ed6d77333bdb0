#pragma once
// One launcher per data folder: a lock file inside it, held for the life of the process and
// taken before launcher.json is read, so two processes never save over each other.

#include <filesystem>
#include <memory>

#include "core/result.hpp"

namespace orvane {

// The held lock; released when the last owner lets go (or when the process ends).
class DataFolderLock {
 public:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  // Lets go early: a restart hands the folder to the process it starts.
  void release();

 private:
  int fd_;
};

// data_dir / "launcher.lock".
std::filesystem::path data_folder_lock_path(const std::filesystem::path& data_dir);

// Takes the lock without waiting. Another process holding it gives a sentence that says the
// launcher already runs on this folder; nothing is written either way.
Result<std::shared_ptr<DataFolderLock>> lock_data_folder(const std::filesystem::path& data_dir);

}  // namespace orvane
