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
orvane::Result<ChildRun> run_child(const ChildSpec& spec);

}  // namespace bench
