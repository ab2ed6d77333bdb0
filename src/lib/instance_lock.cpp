/*
 * Takes an exclusive, non-blocking flock on launcher.lock inside the data folder and wraps the
 * open descriptor in a DataFolderLock, whose release or destructor closes it and so drops the
 * lock. Both an open failure and a lock failure return an error, and a lock failure first closes
 * the descriptor it opened; a lock already held elsewhere gets its own sentence.
 */
#include "lib/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace orvane {

DataFolderLock::~DataFolderLock() { release(); }

void DataFolderLock::release() {
  // Setting fd_ to -1 makes a second call a no-op, such as the destructor running after an early
  // release.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::filesystem::path data_folder_lock_path(const std::filesystem::path& data_dir) {
  return data_dir / "launcher.lock";
}

Result<std::shared_ptr<DataFolderLock>> lock_data_folder(const std::filesystem::path& data_dir) {
  const auto path = data_folder_lock_path(data_dir);
  // Close-on-exec: a game or an opener started later must not keep the folder locked.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int e = errno;
    return fail(fmt::format("Nie można zablokować {}", path.string()), Error(std::strerror(e)));
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      return fail(fmt::format("ORVANE CLIENT jest już uruchomiony dla katalogu {} i nie odpowiada. Zamknij "
                              "tamto okno i uruchom launcher ponownie.",
                              data_dir.string()));
    return fail(fmt::format("Nie można zablokować {}", path.string()), Error(std::strerror(e)));
  }
  return std::make_shared<DataFolderLock>(fd);
}

}  // namespace orvane
