/*
 * Builds the hardware summary that is reported as JSON. probe_hardware takes a Linux probe,
 * summarize_probe fills in a core count when the probe lacks one, and summarize_hardware converts
 * bytes to whole MiB, trims the CPU name and derives a recommended game memory from total RAM.
 * format_windows_version builds a Windows version label from a build string and a major version.
 */
#include "lib/hardware.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "core/text.hpp"

namespace orvane {

// Step table on total RAM. For example, 16 GiB is at least 12 GiB but under 20 GiB, so it gets
// 4096 MB; exactly 40 GiB or more gets 8192.
std::uint32_t recommended_memory_mb(std::uint64_t total_bytes) {
  constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
  if (total_bytes < 6 * GiB) return 2048;
  if (total_bytes < 12 * GiB) return 3072;
  if (total_bytes < 20 * GiB) return 4096;
  if (total_bytes < 40 * GiB) return 6144;
  return 8192;
}

HardwareSummary summarize_hardware(std::uint64_t total_bytes, std::uint64_t available_bytes,
                                   std::optional<std::string_view> first_cpu_brand, std::uint64_t physical_cores,
                                   std::string operating_system) {
  HardwareSummary h;
  // Integer division rounds down to whole MiB, so 1,500,000 bytes gives 1.
  h.total_memory_mb = total_bytes / 1048576;
  h.available_memory_mb = available_bytes / 1048576;
  h.cpu_name = first_cpu_brand ? text::trim(*first_cpu_brand) : std::string("Nieznany procesor");
  h.physical_cores = physical_cores;
  h.recommended_memory_mb = recommended_memory_mb(total_bytes);
  h.operating_system = std::move(operating_system);
  return h;
}

std::string format_windows_version(std::optional<std::string_view> current_build_number,
                                   std::optional<std::uint32_t> current_major_version_number) {
  // Trailing NUL characters are dropped before parsing and before the build is shown in the label.
  std::string_view build = current_build_number.value_or(std::string_view{});
  while (!build.empty() && build.back() == '\0') build.remove_suffix(1);
  // Windows 11 still reports major version 10; its builds start at 22000.
  std::uint32_t major = 0;
  // A build of "22631" parses to at least 22000, giving "Windows 11 (22631)". For a build that is
  // lower or unparseable, the stored major version is used, or 0 when it is absent.
  if (auto n = text::parse_u32(build); n && *n >= 22000) {
    major = 11;
  } else {
    major = current_major_version_number.value_or(0);
  }
  return text::trim(fmt::format("Windows {} ({})", major, build));
}

HardwareSummary summarize_probe(const platform::HardwareProbe& p) {
  // Core count fallback: the probe's physical cores, then the number of CPU brand entries, then
  // sysconf's online processor count, then 0 if sysconf fails.
  std::uint64_t cores = p.physical_cores;
  if (cores == 0) cores = p.cpu_brands.size();
  if (cores == 0) {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    cores = n > 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  std::optional<std::string_view> brand;
  if (!p.cpu_brands.empty()) brand = p.cpu_brands.front();
  return summarize_hardware(p.memory.total, p.memory.available, brand, cores, p.operating_system);
}

HardwareSummary probe_hardware() { return summarize_probe(platform::probe_linux_hardware()); }

nlohmann::ordered_json write_hardware_json(const HardwareSummary& h) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["totalMemoryMb"] = h.total_memory_mb;
  o["availableMemoryMb"] = h.available_memory_mb;
  o["cpuName"] = h.cpu_name;
  o["physicalCores"] = h.physical_cores;
  o["recommendedMemoryMb"] = h.recommended_memory_mb;
  o["operatingSystem"] = h.operating_system;
  return o;
}

}  // namespace orvane
