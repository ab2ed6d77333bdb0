/*
 * Describes the two supported platforms, Windows and Linux, both 64-bit, as static records built
 * on first use; host_platform picks one at compile time, and every non-Windows build gets the
 * Linux record.
 */
#include "kestrun/platform.hpp"

namespace kestrun {

const Platform& windows_platform() {
  static const Platform p{
      .os_name = "windows",
      .natives_key = "windows",
      .native_classifiers = {"natives-windows", "natives-windows-x86_64"},
      .arch_bits = "64",
      .classpath_separator = ";",
      .java_runtime_platform = "windows-x64",
  };
  return p;
}

const Platform& linux_platform() {
  static const Platform p{
      .os_name = "linux",
      .natives_key = "linux",
      .native_classifiers = {"natives-linux", "natives-linux-x86_64"},
      .arch_bits = "64",
      .classpath_separator = ":",
      .java_runtime_platform = "linux",
  };
  return p;
}

const Platform& host_platform() {
#ifdef _WIN32
  return windows_platform();
#else
  return linux_platform();
#endif
}

std::string java_runtime_platform(const Platform& platform) { return platform.java_runtime_platform; }

}  // namespace kestrun
