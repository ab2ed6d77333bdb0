#pragma once
// Linux sources of the hardware summary: /proc/meminfo, /proc/cpuinfo, the sysfs CPU
// topology and /etc/os-release. Parsers are separate so they can be fed fixtures.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

struct MemoryBytes {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};

struct HardwareProbe {
  MemoryBytes memory;
  std::vector<std::string> cpu_brands;  // one per logical processor, in listed order
  std::uint64_t physical_cores = 0;     // 0: the topology could not be read
  std::string operating_system;
};

// MemTotal and MemAvailable (MemFree on kernels without it), kB → bytes.
std::optional<MemoryBytes> parse_meminfo(std::string_view text);
// One brand per "processor" entry ("model name", else "cpu model" or "Processor"; may be empty).
std::vector<std::string> parse_cpuinfo_brands(std::string_view text);
// PRETTY_NAME with its shell-style quoting removed.
std::optional<std::string> parse_os_release_pretty_name(std::string_view text);
// Distinct physical cores of the online CPUs under a sysfs cpu folder
// (/sys/devices/system/cpu): one core per distinct sibling list.
std::uint64_t count_physical_cores(const std::filesystem::path& cpu_dir);

// Everything above read from the system under `root` ("/" in production).
HardwareProbe probe_linux_hardware(const std::filesystem::path& root = "/");

}  // namespace orvane::platform
