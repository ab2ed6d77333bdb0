#include "staged_file.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/files.hpp"

namespace kestrun::detail {

KestrunError os_error(int err) { return io_error(std::error_code(err, std::system_category())); }

KestrunError last_os_error() { return os_error(errno); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    if (dir_ >= 0) ::close(dir_);
    dir_ = std::exchange(other.dir_, -1);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    temp_ = std::exchange(other.temp_, {});
  }
  return *this;
}

StagedFile::~StagedFile() {
  discard();
  if (dir_ >= 0) ::close(dir_);
}

Result<StagedFile> StagedFile::create(const std::filesystem::path& target) {
  std::filesystem::path parent = target.parent_path();
  int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(last_os_error());
  auto file = create_in(dir, target.filename().native());
  ::close(dir);
  return file;
}

Result<StagedFile> StagedFile::create_in(int dir_fd, std::string name) {
  StagedFile f;
  f.dir_ = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (f.dir_ < 0) return fail(last_os_error());
  f.name_ = std::move(name);
  orvane::files::remove_stale_temps(f.dir_, f.name_);
  // A few tries in case a random name is taken.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temp = orvane::files::temp_name(f.name_);
    int fd = ::openat(f.dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      f.fd_ = fd;
      f.temp_ = std::move(temp);
      return f;
    }
    if (errno != EEXIST) return fail(last_os_error());
  }
  return fail(io_error(std::make_error_code(std::errc::file_exists)));
}

Status StagedFile::write(std::string_view bytes) {
  if (int e = orvane::files::write_all(fd_, bytes); e != 0) return fail(os_error(e));
  return {};
}

Status StagedFile::commit(bool durable) {
  if (durable && ::fsync(fd_) != 0) return fail(last_os_error());
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail(last_os_error());
  if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) return fail(last_os_error());
  temp_.clear();
  // The rename has happened: a folder that cannot be flushed does not undo it.
  if (durable) (void)::fsync(dir_);
  return {};
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) {
    ::unlinkat(dir_, temp_.c_str(), 0);
    temp_.clear();
  }
}

}  // namespace kestrun::detail
