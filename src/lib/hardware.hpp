#pragma once
// Memory, processor and system summary shown by the bootstrap and used to size game memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/hardware_probe.hpp"

namespace orvane {

struct HardwareSummary {
  std::uint64_t total_memory_mb = 0;
  std::uint64_t available_memory_mb = 0;
  std::string cpu_name;
  std::uint64_t physical_cores = 0;
  std::uint32_t recommended_memory_mb = 0;
  std::string operating_system;

  bool operator==(const HardwareSummary&) const = default;
};

// Probes afresh each call; never fails.
HardwareSummary probe_hardware();

// Game memory recommendation (MB) by total physical memory in bytes.
std::uint32_t recommended_memory_mb(std::uint64_t total_bytes);
// Summary from raw probe values: byte counts → MB, brand trimmed or "Nieznany procesor".
HardwareSummary summarize_hardware(std::uint64_t total_bytes, std::uint64_t available_bytes,
                                   std::optional<std::string_view> first_cpu_brand, std::uint64_t physical_cores,
                                   std::string operating_system);
// Summary of one probe of the system; without a readable core topology the logical
// processors are counted instead.
HardwareSummary summarize_probe(const platform::HardwareProbe& probe);
// "Windows <major> (<build>)" from the registry values (build with trailing NULs, or absent).
std::string format_windows_version(std::optional<std::string_view> current_build_number,
                                   std::optional<std::uint32_t> current_major_version_number);

// The bootstrap's JSON object: totalMemoryMb, availableMemoryMb, cpuName, physicalCores,
// recommendedMemoryMb, operatingSystem.
nlohmann::ordered_json write_hardware_json(const HardwareSummary& h);

}  // namespace orvane
