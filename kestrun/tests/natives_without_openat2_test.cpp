// Kernels before 5.6 have no openat2: natives are then unpacked through openat with
// O_NOFOLLOW, and a link on the way must be refused there as well. A seccomp filter makes
// openat2 answer ENOSYS in a child process that runs the unpack.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>

#include "fakes/fixtures_install.hpp"
#include "fakes/zip_builder.hpp"
#include "kestrun/installer.hpp"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using orvane::fakes::ZipEntry;
using orvane::fakes::ZipMethod;

bool deny_openat2() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The exit code of the child: 0 when every entry through a link was refused and nothing was
// written outside, 1 when one was not, 2 when the filter could not be set.
int unpack_through_links_without_openat2() {
  if (!deny_openat2()) return 2;
  fixtures::TempDir tmp;
  const fs::path natives = tmp / "natives", outside = tmp / "outside", jar = tmp / "in.jar";
  for (const char* entry : {"sub/libx.so", "sub/", "sub/deeper/libx.so"}) {
    fs::remove_all(natives);
    fs::remove_all(outside);
    fs::create_directories(natives);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, natives / "sub");
    orvane::fakes::write_zip(jar, {ZipEntry{entry, "evil", ZipMethod::deflate, false}});
    auto r = unpack_native_jar(jar, natives, {});
    if (r || r.error().as<KestrunError::UnsafePath>() == nullptr || !fs::is_empty(outside)) return 1;
  }
  return 0;
}

TEST(NativesWithoutOpenat2, SymbolicLinksAreNeverWrittenThrough) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(unpack_through_links_without_openat2()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrun
