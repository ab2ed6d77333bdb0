/*
 * Checks how raw hardware readings become the launcher's summary: the memory recommendation table,
 * trimming of the processor name, the fallback from physical cores to logical processors, the
 * Windows version text and the Linux parsers of meminfo, cpuinfo and os-release text. The Linux
 * probe runs against a fake root built in a TempDir, so the sysfs core count and file reading are
 * checked without the real machine. Only ProbeThisMachine reads live values, and it asserts only
 * ranges.
 */
#include "lib/hardware.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hardware_probe.hpp"
#include "temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

TEST(Hardware, RecommendationTable) {
  // Each pair is bytes and the expected megabytes, with rows on both sides of every step, so 6 GiB
  // − 1 still gets 2048 while 6 GiB gets 3072; 0 and UINT64_MAX pin the lowest and highest steps.
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> rows = {
      {0, 2048},           {4 * GiB, 2048},      {6 * GiB - 1, 2048}, {6 * GiB, 3072},
      {8 * GiB, 3072},     {12 * GiB - 1, 3072}, {12 * GiB, 4096},    {16 * GiB, 4096},
      {20 * GiB - 1, 4096}, {20 * GiB, 6144},    {32 * GiB, 6144},    {40 * GiB - 1, 6144},
      {40 * GiB, 8192},    {64 * GiB, 8192},     {UINT64_MAX, 8192},
  };
  for (const auto& [bytes, mb] : rows) EXPECT_EQ(recommended_memory_mb(bytes), mb) << bytes;
}

TEST(Hardware, Summary) {
  // 17179869183 is 16 GiB − 1 byte, so dividing by 1048576 gives 16383.99… and the summary keeps
  // 16383; the available 1048575 bytes is one byte short of a MiB and becomes 0. The no-break
  // space in front and the tab and newline behind the name are all trimmed.
  HardwareSummary h = summarize_hardware(17179869183ull, 1048575, std::string_view("\u00A0 Intel(R) Core(TM) i7 \t\n"),
                                         8, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(h.total_memory_mb, 16383u);
  EXPECT_EQ(h.available_memory_mb, 0u);
  EXPECT_EQ(h.cpu_name, "Intel(R) Core(TM) i7");
  EXPECT_EQ(h.physical_cores, 8u);
  EXPECT_EQ(h.recommended_memory_mb, 4096u);  // by bytes, just under 16 GiB
  EXPECT_EQ(write_hardware_json(h).dump(),
            R"j({"totalMemoryMb":16383,"availableMemoryMb":0,"cpuName":"Intel(R) Core(TM) i7","physicalCores":8,)j"
            R"j("recommendedMemoryMb":4096,"operatingSystem":"Debian GNU/Linux 12 (bookworm)"})j");

  // A missing name takes the fixed placeholder, but a name that trims to nothing stays empty
  // instead.
  EXPECT_EQ(summarize_hardware(0, 0, std::nullopt, 1, "").cpu_name, "Nieznany procesor");
  EXPECT_EQ(summarize_hardware(0, 0, std::string_view("  "), 1, "").cpu_name, "");
}

TEST(Hardware, PhysicalCoresFallBackToLogicalProcessors) {
  struct Row {
    const char* name;
    std::uint64_t physical;  // 0: the topology could not be read
    std::size_t logical;
    std::uint64_t want;
  };
  // A physical count of 0 means the topology read failed, and the number of brand strings, one per
  // logical processor, stands in; 8 GiB lies in the 6 to 12 GiB step, so every row expects 3072.
  const std::vector<Row> rows = {
      {"eight cores, sixteen threads", 8, 16, 8},
      {"core query failed", 0, 16, 16},
      {"one core", 1, 1, 1},
  };
  for (const Row& r : rows) {
    platform::HardwareProbe p;
    p.memory = {8 * GiB, 2 * GiB};
    p.cpu_brands.assign(r.logical, " Ryzen 7 ");
    p.physical_cores = r.physical;
    p.operating_system = "Debian GNU/Linux 12 (bookworm)";
    const HardwareSummary h = summarize_probe(p);
    EXPECT_EQ(h.physical_cores, r.want) << r.name;
    EXPECT_EQ(h.cpu_name, "Ryzen 7") << r.name;
    EXPECT_EQ(h.recommended_memory_mb, 3072u) << r.name;
    EXPECT_EQ(h.operating_system, "Debian GNU/Linux 12 (bookworm)") << r.name;
  }
}

TEST(Hardware, WindowsVersionText) {
  struct Row {
    std::optional<std::string_view> build;
    std::optional<std::uint32_t> major;
    const char* want;
  };
  using namespace std::string_view_literals;
  // A build of at least 22000 gives 11 whatever the major, and a leading plus still parses; a
  // trailing letter or a number too large to parse leaves the major in charge. Trailing NUL bytes
  // are cut from the shown build, and with no build the major is shown, 0 when absent, before
  // empty parentheses.
  const std::vector<Row> rows = {
      {"22631", 10, "Windows 11 (22631)"},
      {"22000", std::nullopt, "Windows 11 (22000)"},
      {"21999", 10, "Windows 10 (21999)"},
      {"19045", 10, "Windows 10 (19045)"},
      {"19045\0\0"sv, 10, "Windows 10 (19045)"},
      {"+22631", 10, "Windows 11 (+22631)"},
      {"22631a", 10, "Windows 10 (22631a)"},
      {"99999999999", 10, "Windows 10 (99999999999)"},
      {std::nullopt, std::nullopt, "Windows 0 ()"},
      {"", 6, "Windows 6 ()"},
  };
  for (const Row& r : rows) EXPECT_EQ(format_windows_version(r.build, r.major), r.want) << r.want;
}

TEST(LinuxProbe, Parsers) {
  // Values are read in kB and returned in bytes, 16318412 × 1024; with no MemAvailable line
  // MemFree stands in, and without MemTotal nothing is returned.
  auto m = platform::parse_meminfo("MemTotal:       16318412 kB\nMemFree:         1000 kB\nMemAvailable:   8000000 kB\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->total, 16318412ull * 1024);
  EXPECT_EQ(m->available, 8000000ull * 1024);
  m = platform::parse_meminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->available, 1024ull * 1024);
  EXPECT_FALSE(platform::parse_meminfo("MemFree: 1 kB\n"));

  // One entry per processor block, the model name kept with its trailing space; a block with no
  // model name still yields an empty string, so the count matches the processors.
  const std::string cpuinfo =
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz \n\n"
      "processor\t: 1\nmodel name\t: Second\n\n";
  EXPECT_EQ(platform::parse_cpuinfo_brands(cpuinfo),
            (std::vector<std::string>{"Intel(R) Xeon(R) CPU @ 2.20GHz ", "Second"}));
  EXPECT_EQ(platform::parse_cpuinfo_brands("processor : 0\nBogoMIPS : 48.00\n\nprocessor : 1\n"),
            (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(platform::parse_cpuinfo_brands("").empty());

  EXPECT_EQ(platform::parse_os_release_pretty_name("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(platform::parse_os_release_pretty_name("PRETTY_NAME='Arch Linux'"), "Arch Linux");
  EXPECT_EQ(platform::parse_os_release_pretty_name("PRETTY_NAME=Gentoo"), "Gentoo");
  EXPECT_EQ(platform::parse_os_release_pretty_name(R"(PRETTY_NAME="Say \"hi\" \\o/")"), R"(Say "hi" \o/)");
  EXPECT_FALSE(platform::parse_os_release_pretty_name("NAME=x\n#PRETTY_NAME=y\n"));
}

// Eight cores with two threads each, on two packages whose core ids repeat, plus one
// offline CPU: eight physical cores.
TEST(LinuxProbe, SysfsTopology) {
  testing::TempDir root;
  const fs::path cpu = root / "sys/devices/system/cpu";
  // core = n % 8 pairs cpu n with cpu n+8 in one siblings list; package core / 4 and core_id core
  // % 4 make core ids 0 to 3 repeat on packages 0 and 1. cpu16 holds only an offline flag, and
  // cpufreq is not a CPU, so the eight distinct lists give 8.
  for (int n = 0; n < 17; ++n) {
    const fs::path d = cpu / ("cpu" + std::to_string(n));
    const int core = n % 8;
    const std::string siblings = std::to_string(core) + "," + std::to_string(core + 8);
    if (n == 16) {
      testing::write_bytes(d / "online", "0\n");
      continue;
    }
    testing::write_bytes(d / "topology/core_cpus_list", siblings + "\n");
    testing::write_bytes(d / "topology/physical_package_id", std::to_string(core / 4) + "\n");
    testing::write_bytes(d / "topology/core_id", std::to_string(core % 4) + "\n");
  }
  fs::create_directories(cpu / "cpufreq");
  testing::write_bytes(cpu / "online", "0-15\n");
  EXPECT_EQ(platform::count_physical_cores(cpu), 8u);

  // Older kernels: only the package and core ids.
  testing::TempDir old;
  // Without core_cpus_list, cpus 0 to 3 on package 0 have core ids 0, 0, 1, 1, which makes 2
  // distinct pairs; a folder that does not exist counts 0.
  for (int n = 0; n < 4; ++n) {
    const fs::path d = old / ("cpu" + std::to_string(n)) / "topology";
    testing::write_bytes(d / "physical_package_id", "0\n");
    testing::write_bytes(d / "core_id", std::to_string(n / 2) + "\n");
  }
  EXPECT_EQ(platform::count_physical_cores(old.path()), 2u);
  EXPECT_EQ(platform::count_physical_cores(root / "missing"), 0u);

  // Every file is read relative to the given root, with os-release taken from usr/lib; 8388608 kB
  // is exactly 8 GiB.
  testing::write_bytes(root / "proc/meminfo", "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\n");
  testing::write_bytes(root / "proc/cpuinfo", "processor : 0\nmodel name : Fake CPU\n");
  testing::write_bytes(root / "usr/lib/os-release", "PRETTY_NAME=\"Fake OS 1\"\n");
  const platform::HardwareProbe p = platform::probe_linux_hardware(root.path());
  EXPECT_EQ(p.memory.total, 8 * GiB);
  EXPECT_EQ(p.memory.available, 4 * GiB);
  EXPECT_EQ(p.cpu_brands, std::vector<std::string>{"Fake CPU"});
  EXPECT_EQ(p.physical_cores, 8u);
  EXPECT_EQ(p.operating_system, "Fake OS 1");
}

// Live values, so only ranges hold: available never above total, at least one core, a
// recommendation that matches the table for the reported whole megabytes, and an operating system
// text other than the Windows form.
TEST(Hardware, ProbeThisMachine) {
  const HardwareSummary h = probe_hardware();
  EXPECT_GT(h.total_memory_mb, 0u);
  EXPECT_LE(h.available_memory_mb, h.total_memory_mb);
  EXPECT_FALSE(h.cpu_name.empty());
  EXPECT_GE(h.physical_cores, 1u);
  EXPECT_EQ(h.recommended_memory_mb, recommended_memory_mb(h.total_memory_mb * 1048576));
  EXPECT_FALSE(h.operating_system.empty());
  EXPECT_EQ(h.operating_system.find("Windows"), std::string::npos);
}

}  // namespace
}  // namespace orvane
