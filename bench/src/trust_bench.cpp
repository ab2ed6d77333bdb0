// Trusted certificates per connection: N new HTTPS connections to a loopback fake through the
// HTTP layer, each its own Session (one connection each), as the install's workers open them.
//
//   shared:   every connection names the same CA file; the layer reads it once per process.
//   per-file: every connection names its own copy of that file, so each one is read and parsed
//             again: what every connection cost while libcurl loaded the file itself.
//
// The CA file is the system bundle that libcurl reads in production with the fake's CA appended.
// Rounds alternate the order of the two modes; the figure is the client thread's CPU time
// (CLOCK_THREAD_CPUTIME_ID: the fake's threads are not counted) and the wall time, medians.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/http.hpp"
#include "fakes/fake_server.hpp"
#include "tls.hpp"

namespace fs = std::filesystem;
namespace http = orvane::http;

namespace {

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figures {
  double cpu_ms = 0;
  double wall_ms = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int connections = 100;
  int rounds = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--connections") connections = std::atoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  orvane::fakes::FakeServer fake;
  fake.answer("GET", "/x", orvane::fakes::Answer(200, "x", "text/plain"));

  const fs::path dir = fs::temp_directory_path() / fmt::format("orvane-bench-trust-{}", ::getpid());
  fs::create_directories(dir);
  const std::string bundle = (dir / "bundle.pem").string();
  auto info = bench::system_bundle_with(orvane::fakes::FakeServer::ca_file(), bundle);
  if (!info) {
    std::fprintf(stderr, "bench: %s\n", info.error().chain_text().c_str());
    return 1;
  }

  int copy = 0;
  auto run = [&](bool shared) {
    std::vector<std::string> files;  // made before the clock starts
    for (int i = 0; i < connections; ++i) {
      if (shared) {
        files.push_back(bundle);
      } else {
        files.push_back((dir / fmt::format("copy-{}.pem", copy++)).string());
        fs::copy_file(bundle, files.back());
      }
    }
    Figures f;
    const double cpu = thread_cpu_ms();
    const auto wall = std::chrono::steady_clock::now();
    for (int i = 0; i < connections; ++i) {
      http::HttpClient c = http::HttpClient::downloads();
      c.transport = fake.transport();
      c.transport->ca_file = files[i];
      auto r = http::send(c, http::get("https://piston-data.mojang.com/x"));
      if (!r || r->status != 200) {
        std::fprintf(stderr, "bench: request failed: %s\n", r ? "status" : r.error().message().c_str());
        std::exit(1);
      }
    }
    f.cpu_ms = thread_cpu_ms() - cpu;
    f.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    return f;
  };

  run(true);  // warm-up: the page cache, the fake's threads, the shared store's one read
  std::vector<double> cpu[2], wall[2];
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bool shared = (r + k) % 2 == 0;
      Figures f = run(shared);
      cpu[shared].push_back(f.cpu_ms);
      wall[shared].push_back(f.wall_ms);
    }
  }
  fs::remove_all(dir);

  std::printf("CA file: %s (%d certificates) + the fake's CA\n", info->system_file.c_str(), info->system_certificates);
  std::printf("%d connections per run, %d runs per mode (alternating order); medians\n\n", connections, rounds);
  std::printf("%-10s %14s %14s %18s\n", "mode", "CPU ms/run", "wall ms/run", "CPU ms/connection");
  for (int shared : {0, 1}) {
    std::printf("%-10s %14.1f %14.1f %18.3f\n", shared ? "shared" : "per-file", median(cpu[shared]),
                median(wall[shared]), median(cpu[shared]) / connections);
  }
  std::printf("\nper-file / shared: CPU %.2fx, wall %.2fx; file reads in this process: %zu\n",
              median(cpu[0]) / median(cpu[1]), median(wall[0]) / median(wall[1]), http::trust_store_reads());
  return 0;
}
