#pragma once
// The operating-system profile that rules, native libraries, the classpath and the Java
// runtime key are judged for. Chosen at compile time; the Windows record stays available so
// its Windows-shaped cases are tested on every system.

#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

struct Platform {
  std::string os_name;                          // a rule's `os.name` that matches: "windows" / "linux"
  std::string natives_key;                      // the entry of a library's `natives` map that is used
  std::vector<std::string> native_classifiers;  // a library name's classifier that marks a native jar
  std::string arch_bits;                        // what "${arch}" in a natives classifier becomes: "64"
  std::string classpath_separator;              // ";" / ":"
  std::string java_runtime_platform;            // key of Mojang's Java runtime manifest
};

// os "windows", natives "windows", natives-windows(-x86_64), ";", "windows-x64".
const Platform& windows_platform();
// os "linux", natives "linux", natives-linux(-x86_64), ":", "linux".
const Platform& linux_platform();
// The record of the system this library was built for.
const Platform& host_platform();

// The key under which Java runtimes are looked up for this platform (a new text each call).
std::string java_runtime_platform(const Platform& platform = host_platform());

}  // namespace kestrun
