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
    : fd_(std::exchange(other.fd_, -1)), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    other.temp_.clear();
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

Result<StagedFile> StagedFile::create(const std::filesystem::path& target) {
  StagedFile f;
  f.target_ = target;
  // A few tries in case a random name is taken.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path temp = orvane::files::temp_sibling(target);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(last_os_error());
  temp_.clear();
  // The rename has happened: a folder that cannot be flushed does not undo it.
  if (durable) (void)orvane::files::fsync_dir(target_.parent_path());
  return {};
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace kestrun::detail
