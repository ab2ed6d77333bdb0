#pragma once
// Runs one driver process and measures it: exit, wall time, CPU time and peak RSS from the
// kernel's own accounting (wait4), with a hard time limit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace bench {

struct ChildRun {
  int exit_code = -1;      // -1 when killed by a signal
  int signal = 0;
  bool timed_out = false;
  double wall_seconds = 0;
  double cpu_seconds = 0;  // user + system
  std::uint64_t peak_rss_kib = 0;
  std::string out;         // everything the child wrote to stdout
};

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is searched in PATH
  std::vector<std::string> env;   // NAME=value entries added to (or replacing in) ours
  std::filesystem::path cwd;
  std::filesystem::path stdout_file;
  std::filesystem::path stderr_file;
  std::chrono::seconds timeout{300};
};

// The child gets a process group of its own; on time-out the whole group is killed.
//
// The kernel carries the peak RSS of the address space a process had before exec into its
// own peak, and a child spawned from this (large) process starts out sharing ours. So the
// driver is started by a small helper, this program run afresh with the arguments
// `kMeasureCommand FILE -- ARGV...`, which forks it from its own small image and writes its
// rusage to FILE (see measure_main).
orvane::Result<ChildRun> run_child(const ChildSpec& spec);

inline constexpr const char* kMeasureCommand = "__measure";
// The helper's main: argv[1] is kMeasureCommand. Returns the driver's exit code.
int measure_main(int argc, char** argv);

}  // namespace bench
