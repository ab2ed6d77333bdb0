/*
 * Builds a Linux hardware summary from files under a root folder: memory from proc/meminfo, CPU
 * brands from proc/cpuinfo, physical cores from sysfs and the system name from os-release. The
 * parsers take only text or a folder, so probe_linux_hardware reads the files and hands them on,
 * with sysinfo and uname as its fallbacks. A part that cannot be read keeps its default or
 * fallback instead of failing the whole probe.
 */
#include "platform/hardware_probe.hpp"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "core/text.hpp"

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

std::string_view trim_ascii(std::string_view s) {
  const auto ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

template <class F>
void for_each_line(std::string_view text, F&& f) {
  // A trailing newline ends the loop with no empty last line, while a '\r' before a newline stays
  // in the line.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    f(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// A file that opens but is empty answers an empty string, not nullopt.
std::optional<std::string> read_small(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

// Turns a decimal kB count into bytes: "  16318460 kB" gives 16318460 × 1024 = 16710103040. A
// non-digit, an empty number or a value too large for 64 bits answers nullopt.
std::optional<std::uint64_t> parse_kb(std::string_view value) {
  value = trim_ascii(value);
  if (value.ends_with("kB")) value = trim_ascii(value.substr(0, value.size() - 2));
  if (value.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    // Keeps v·10 + 9 within UINT64_MAX/1024, so neither the next digit nor the final ×1024
    // overflows.
    if (v > (UINT64_MAX / 1024 - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v * 1024;
}

}  // namespace

// A key seen twice keeps its last value. A missing or unparsable MemTotal makes the result
// nullopt, while available falls back to MemFree, then to 0.
std::optional<MemoryBytes> parse_meminfo(std::string_view text) {
  std::optional<std::uint64_t> total, available, free;
  for_each_line(text, [&](std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (key == "MemTotal") total = parse_kb(value);
    else if (key == "MemAvailable") available = parse_kb(value);
    else if (key == "MemFree") free = parse_kb(value);
  });
  if (!total) return std::nullopt;
  return MemoryBytes{*total, available ? *available : free.value_or(0)};
}

// Lines before the first lowercase "processor" are ignored. Within an entry the best-ranked key
// wins whatever the order: "Processor: A" then "model name: B" gives B. A second key of the same
// rank never replaces the first.
std::vector<std::string> parse_cpuinfo_brands(std::string_view text) {
  std::vector<std::string> brands;
  bool in_processor = false;
  int brand_rank = 0;  // which key the current brand came from: lower is better, 0 none
  for_each_line(text, [&](std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = trim_ascii(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "processor") {
      brands.emplace_back();
      in_processor = true;
      brand_rank = 0;
      return;
    }
    if (!in_processor) return;
    int rank = key == "model name" ? 1 : key == "cpu model" ? 2 : key == "Processor" ? 3 : 0;
    if (rank != 0 && (brand_rank == 0 || rank < brand_rank)) {
      brands.back() = std::string(value);
      brand_rank = rank;
    }
  });
  return brands;
}

// The last PRETTY_NAME line wins. A quoted value ends at its matching quote, or at the line's end
// when there is none. Inside double quotes a backslash keeps the next character, so "A \"B\""
// gives A "B".
std::optional<std::string> parse_os_release_pretty_name(std::string_view text) {
  std::optional<std::string> out;
  for_each_line(text, [&](std::string_view line) {
    line = trim_ascii(line);
    if (!line.starts_with("PRETTY_NAME=")) return;
    std::string_view raw = line.substr(12);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      const char quote = raw.front();
      raw.remove_prefix(1);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == quote) break;
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
          value.push_back(raw[++i]);
          continue;
        }
        value.push_back(c);
      }
    } else {
      value = std::string(raw);
    }
    out = std::move(value);
  });
  return out;
}

std::uint64_t count_physical_cores(const fs::path& cpu_dir) {
  std::set<std::string> cores;
  std::error_code ec;
  // Only cpu-plus-digits entries count, which skips cpufreq and the like, and a CPU whose online
  // file reads 0 is skipped. A listing error stops the count at what was gathered, so a missing
  // folder gives 0.
  for (fs::directory_iterator it(cpu_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 4 || !name.starts_with("cpu") ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    if (auto online = read_small(it->path() / "online"); online && trim_ascii(*online) == "0") continue;
    const fs::path topo = it->path() / "topology";
    // Threads of one core share one sibling list, whatever the numbering of packages and dies.
    std::optional<std::string> key = read_small(topo / "core_cpus_list");
    if (!key) key = read_small(topo / "thread_siblings_list");
    if (!key) {
      auto package = read_small(topo / "physical_package_id");
      auto core = read_small(topo / "core_id");
      if (package && core) key = std::string(trim_ascii(*package)) + ":" + std::string(trim_ascii(*core));
    }
    // The set makes threads of one core count once: cpu0 and cpu4 both listing "0,4" give one
    // core.
    if (key) cores.insert(std::string(trim_ascii(*key)));
  }
  return cores.size();
}

HardwareProbe probe_linux_hardware(const fs::path& root) {
  HardwareProbe p;
  // The sysinfo fallback runs only for the live root, since it cannot look under another folder.
  // Its available figure is free plus buffer memory.
  if (auto text = read_small(root / "proc/meminfo"); text && parse_meminfo(*text)) {
    p.memory = *parse_meminfo(*text);
  } else if (struct sysinfo si {}; root == "/" && ::sysinfo(&si) == 0) {
    p.memory.total = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
    p.memory.available = static_cast<std::uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
  }
  if (auto text = read_small(root / "proc/cpuinfo")) p.cpu_brands = parse_cpuinfo_brands(*text);
  p.physical_cores = count_physical_cores(root / "sys/devices/system/cpu");

  std::optional<std::string> pretty;
  for (const char* f : {"etc/os-release", "usr/lib/os-release"}) {
    if (auto text = read_small(root / f)) {
      pretty = parse_os_release_pretty_name(*text);
      if (pretty) break;
    }
  }
  // A blank PRETTY_NAME still stops the loop, so the second file is not tried, and the name falls
  // to uname, which reports the running kernel whatever the root.
  if (pretty && !text::trim(*pretty).empty()) {
    p.operating_system = text::trim(*pretty);
  } else {
    struct utsname u {};
    p.operating_system = ::uname(&u) == 0 ? text::trim(std::string("Linux ") + u.release) : std::string("Linux");
  }
  return p;
}

}  // namespace orvane::platform
