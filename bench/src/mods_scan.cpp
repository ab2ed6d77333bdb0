// Mods scan benchmark: one Fabric profile whose mods folder holds 20, 200 or 2,000 real-shaped
// jars (a fabric.mod.json with a Minecraft range, deflated classes and assets), and a folder
// with one jar of 200,000 entries. For each it times the launcher's own code: the first scan
// and the first bootstrap (each on a fresh copy: nothing read yet in this process), the
// repeated bootstrap and a toggle (off and back on). Each figure is the median of the rounds; sizes are measured in turn, so
// other work on a shared machine spreads over all of them.
//
//   orvane-bench-mods [--sizes 20,200,2000] [--big-entries 200000] [--rounds 5] [--keep DIR]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include "commands/bootstrap.hpp"
#include "fakes/zip_builder.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"
#include "lib/setup.hpp"
#include "mods/local_mods.hpp"
#include "mods/mod_actions.hpp"

namespace fs = std::filesystem;
using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// Ranges as published mods write them.
const char* const kRanges[] = {">=1.21", "~1.21", "1.21.x", ">=1.20 <1.22", "*", ">1.20-", "^1.21.0", "1.21.11"};

std::string noise(std::mt19937& rng, std::size_t n) {
  // Class files compress to about half: half random bytes, half repeats.
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = i % 2 == 0 ? static_cast<char>(rng()) : 'A';
  return s;
}

std::string real_shaped_jar(std::size_t index, std::mt19937& rng) {
  std::vector<fakes::ZipEntry> entries;
  entries.push_back({"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"});
  std::size_t classes = 20 + rng() % 180;
  for (std::size_t c = 0; c < classes; ++c) {
    entries.push_back({fmt::format("net/example/mod{}/C{}.class", index, c), noise(rng, 400 + rng() % 4000)});
  }
  entries.push_back({fmt::format("assets/mod{}/lang/en_us.json", index), R"({"key": "value"})"});
  entries.push_back({"fabric.mod.json",
                     fmt::format(R"({{"schemaVersion": 1, "id": "mod{}", "version": "1.{}.0", "name": "Mod {}",
  "description": "A mod.", "authors": ["Someone"], "environment": "client",
  "depends": {{"fabricloader": ">=0.15", "minecraft": "{}", "java": ">=21"}}}})",
                                 index, index % 7, index, kRanges[index % std::size(kRanges)])});
  return fakes::make_zip(entries);
}

std::string huge_jar(std::size_t count) {
  std::vector<fakes::ZipEntry> entries;
  entries.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i) entries.push_back({fmt::format("data/f{}.txt", i), "x", fakes::ZipMethod::stored});
  entries.push_back({"fabric.mod.json", R"({"schemaVersion": 1, "id": "huge", "version": "1.0"})"});
  return fakes::make_zip(entries);
}

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// CPU time of the whole process (user + system): steadier than wall time on a shared machine.
double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Case {
  std::string label;
  fs::path data;
  std::unique_ptr<AppState> state;
  std::string toggle_key;
  std::vector<double> scan, first, repeated, toggle;
  std::vector<double> scan_cpu, first_cpu, repeated_cpu, toggle_cpu;
};

std::unique_ptr<AppState> state_for(const fs::path& data) {
  LauncherConfig config = default_launcher_config();
  GameProfile p;
  p.id = "bench";
  p.name = "Bench";
  p.minecraft_version = "1.21.11";
  p.loader = ProfileLoader::Fabric;
  p.performance_pack = PerformancePack::Sodium;
  config.profiles = {p};
  return std::make_unique<AppState>(launcher_paths(data), nullptr, std::move(config), nullptr);
}

// A fresh copy of the folder for every round, so "first" never finds a reading of an earlier round.
fs::path round_copy(const Case& c, int round) {
  fs::path data = c.data.parent_path() / fmt::format("{}-round{}", c.data.filename().string(), round);
  fs::remove_all(data);
  fs::copy(c.data, data, fs::copy_options::recursive);
  return data;
}

void run_round(Case& c, int round) {
  // The first scan alone, on a copy of its own.
  {
    fs::path data = round_copy(c, 2 * round);
    auto state = state_for(data);
    auto t = Clock::now();
    double cpu = cpu_ms();
    auto listed = mods::scan_profile_mods(state->paths.instances_dir, state->config.value.profiles[0]);
    c.scan.push_back(ms_since(t));
    c.scan_cpu.push_back(cpu_ms() - cpu);
    if (!listed || listed->empty() || listed->front().profile_problem) {
      std::fprintf(stderr, "the scan listed nothing\n");
      std::exit(1);
    }
    fs::remove_all(data);
  }
  fs::path data = round_copy(c, 2 * round + 1);
  auto state = state_for(data);
  auto t = Clock::now();
  double cpu = cpu_ms();
  auto boot = get_launcher_bootstrap(*state);
  c.first.push_back(ms_since(t));
  c.first_cpu.push_back(cpu_ms() - cpu);
  if (!boot) {
    std::fprintf(stderr, "bootstrap failed: %s\n", boot.error().message.c_str());
    std::exit(1);
  }
  for (int i = 0; i < 3; ++i) {
    t = Clock::now();
    cpu = cpu_ms();
    (void)get_launcher_bootstrap(*state);
    c.repeated.push_back(ms_since(t));
    c.repeated_cpu.push_back(cpu_ms() - cpu);
  }
  for (bool on : {false, true}) {
    t = Clock::now();
    cpu = cpu_ms();
    auto s = mods::toggle_mod(*state, c.toggle_key, on);
    c.toggle.push_back(ms_since(t));
    c.toggle_cpu.push_back(cpu_ms() - cpu);
    if (!s) {
      std::fprintf(stderr, "toggle failed: %s\n", s.error().message.c_str());
      std::exit(1);
    }
  }
  fs::remove_all(data);
}

std::vector<std::size_t> parse_sizes(const char* text) {
  std::vector<std::size_t> out;
  for (std::string s = text; !s.empty();) {
    std::size_t comma = s.find(',');
    out.push_back(std::stoul(s.substr(0, comma)));
    s = comma == std::string::npos ? "" : s.substr(comma + 1);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes{20, 200, 2000};
  std::size_t big = 200000;
  int rounds = 5;
  fs::path root;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--sizes") sizes = parse_sizes(argv[i + 1]);
    else if (a == "--big-entries") big = std::stoul(argv[i + 1]);
    else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
    else if (a == "--keep") root = argv[i + 1];
  }
  bool temp_root = root.empty();
  if (temp_root) root = fs::temp_directory_path() / fmt::format("orvane-mods-bench-{}", ::getpid());
  fs::create_directories(root);

  std::vector<Case> cases;
  std::mt19937 rng(20261214);
  std::fprintf(stderr, "generating jars under %s ...\n", root.c_str());
  for (std::size_t n : sizes) {
    Case c;
    c.label = fmt::format("{} jars", n);
    c.data = root / fmt::format("jars{}", n);
    fs::path mods = c.data / "instances" / "bench" / "game" / "mods";
    for (std::size_t i = 0; i < n; ++i) write(mods / fmt::format("mod-{:04}.jar", i), real_shaped_jar(i, rng));
    c.toggle_key = fmt::format("bench::mod-{:04}.jar", n / 2);
    cases.push_back(std::move(c));
  }
  if (big > 0) {
    Case c;
    c.label = fmt::format("1 jar, {} entries", big);
    c.data = root / "huge";
    write(c.data / "instances" / "bench" / "game" / "mods" / "huge.jar", huge_jar(big));
    c.toggle_key = "bench::huge.jar";
    cases.push_back(std::move(c));
  }

  // Rotating order: each round measures every case once.
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < cases.size(); ++k) run_round(cases[(k + r) % cases.size()], r);
    std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
  }

  std::printf("%-24s %18s %18s %18s %16s\n", "mods folder", "first scan ms", "first boot ms", "repeated boot ms",
              "toggle ms");
  std::printf("%-24s %18s %18s %18s %16s\n", "", "wall (cpu)", "wall (cpu)", "wall (cpu)", "wall (cpu)");
  auto cell = [](const std::vector<double>& wall, const std::vector<double>& cpu) {
    return fmt::format("{:.1f} ({:.1f})", median(wall), median(cpu));
  };
  for (const auto& c : cases) {
    std::printf("%-24s %18s %18s %18s %16s\n", c.label.c_str(), cell(c.scan, c.scan_cpu).c_str(),
                cell(c.first, c.first_cpu).c_str(), cell(c.repeated, c.repeated_cpu).c_str(),
                cell(c.toggle, c.toggle_cpu).c_str());
  }
  for (const auto& c : cases) {
    if (c.label != "2000 jars") continue;
    std::printf("\ngoals at 2,000 jars (wall): first scan %.2f of 1.5 s, repeated bootstrap %.2f of 100 ms, "
                "toggle %.2f of 50 ms\n",
                median(c.scan) / 1500, median(c.repeated) / 100, median(c.toggle) / 50);
  }
  std::printf("(medians of %d rounds; each round reads a fresh copy of the folder; files are in the page cache)\n",
              rounds);
  if (temp_root) fs::remove_all(root);
  return 0;
}
