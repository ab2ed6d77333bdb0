#include "staged_file.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/files.hpp"

namespace kestrun::detail {

KestrunError last_os_error() { return io_error(std::error_code(errno, std::system_category())); }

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
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Status StagedFile::commit(bool durable) {
  if (durable && ::fsync(fd_) != 0) return fail(last_os_error());
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail(last_os_error());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(last_os_error());
  temp_.clear();
  if (durable) {
    int dir = ::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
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
