/*
 * Creates the folder and mounts a 16 MiB tmpfs on it. When either step fails, it records a reason
 * in `why_` instead of throwing, and the destructor unmounts only what this object mounted.
 */
#include "fakes/tmpfs_mount.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvane::testing {

TmpfsMount::TmpfsMount(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) {
    why_ = "cannot create " + dir_.string() + ": " + ec.message();
    return;
  }
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") != 0) {
    why_ = "mounting a tmpfs is not allowed here (" + std::string(std::strerror(errno)) + ")";
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

}  // namespace orvane::testing
