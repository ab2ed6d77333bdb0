/*
 * Starts a command by re-running this same program in measuring mode, and reports how the command
 * ended, how long it took, its CPU time, its peak resident size and its captured standard output.
 * run_child builds the helper's arguments and a merged environment. It spawns the helper in a new
 * process group with input from /dev/null and both outputs sent to files, waits up to the time
 * limit, kills the group, reaps the helper and reads the figures the helper wrote. measure_main is
 * the helper side: it forks and execs the real command, waits for it and writes one line with the
 * exit code, signal, CPU seconds and peak RSS to the file named in its arguments. The two sides
 * share only that file's path and its field order.
 */
#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

// The process's own environment, which merged_environment uses as the base that spec entries
// extend or replace.
extern char** environ;

namespace bench {
namespace {

// Builds the child's environment from every NAME=value of ours, then from each entry of extra. A
// later entry with the same name replaces the earlier one but keeps the place of the first. For
// example, ours PATH, HOME with extra {"HOME=/x", "A=1"} gives PATH, HOME=/x, A=1. Entries of ours
// without '=' are dropped.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    if (!vars.contains(name)) order.push_back(name);
    vars[name] = entry;
  }
  for (const auto& entry : extra) {
    auto eq = entry.find('=');
    // An extra entry without '=' uses the whole string as its name, because substr with npos takes
    // everything, and it is passed on as it is.
    std::string name = entry.substr(0, eq);
    if (!vars.contains(name)) order.push_back(name);
    vars[name] = entry;
  }
  std::vector<std::string> out;
  out.reserve(order.size());
  // Names come out in first-seen order, so the same inputs always give the same environment order.
  for (const auto& name : order) out.push_back(vars[name]);
  return out;
}

// Converts a timeval to seconds; for example, 2 s and 500000 µs give 2.5.
double seconds_of(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

}  // namespace

orvane::Result<ChildRun> run_child(const ChildSpec& spec) {
  // An empty argv is rejected before any spawn state is set up.
  if (spec.argv.empty()) return orvane::fail("no program to run");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads nothing: stdin is /dev/null, so a driver that reads input sees end of file at
  // once instead of blocking until the time limit.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Both output files are truncated, so a log left by an earlier run with the same name is
  // replaced, not appended to.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, spec.stdout_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, spec.stderr_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // With no cwd the child keeps ours; addchdir_np is a glibc extension applied in the child before
  // exec.
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Process group 0 makes the helper the leader of a new group whose id is its pid, which
  // kill(-pid) targets below; the driver forked by the helper inherits that group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::error_code ec;
  // The helper is this same binary, found through /proc/self/exe rather than argv[0], so finding
  // it does not depend on the current folder or PATH.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return orvane::fail("cannot find this program's own path");
  // The figures file sits next to the stdout file. Removing any old one first means a file left by
  // an earlier run cannot be read as this run's result.
  const std::string usage_file = spec.stdout_file.string() + ".rusage";
  std::filesystem::remove(usage_file, ec);
  // The helper's argv is self, kMeasureCommand, the figures file, "--", then the driver's argv;
  // measure_main checks exactly this layout.
  std::vector<std::string> full = {self, kMeasureCommand, usage_file, "--"};
  full.insert(full.end(), spec.argv.begin(), spec.argv.end());
  std::vector<char*> argv;
  // The c_str pointers stay valid because full and env_strings are neither changed nor destroyed
  // before the spawn call returns.
  for (const auto& a : full) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto env_strings = merged_environment(spec.env);
  std::vector<char*> envp;
  for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // Timing starts before the spawn, so the wall time includes process start-up.
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawnp returns an error number instead of setting errno, which is why rc is what goes to
  // strerror.
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return orvane::fail(fmt::format("cannot start {}: {}", self, std::strerror(rc)));

  ChildRun run;
  const auto deadline = started + spec.timeout;
  // Wait until the child has exited without reaping it, so its process group can still be
  // cleaned up safely afterwards (the leader's id stays taken while it is a zombie).
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // Polls until the child can be reaped or the deadline passes; once no time is left, the loop
  // ends with timed_out set.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      // A pidfd becomes readable when the process exits; the poll timeout is capped at 1000 ms, so
      // the deadline is checked again at least once a second.
      const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (ready > 0) break;
      // EINTR retries. Any other poll error stops the waiting, and the blocking wait4 below then
      // waits for the real end.
      if (ready < 0 && errno != EINTR) break;
    } else {
      // Without a pidfd, waitid is checked every 5 ms. WNOWAIT leaves the child unreaped, so its
      // pid and group id stay taken.
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid) break;
      usleep(5000);
    }
  }
  if (pidfd >= 0) close(pidfd);
  // On time-out this stops the driver; otherwise it only removes anything it left running.
  kill(-pid, SIGKILL);

  int status = 0;
  rusage usage{};
  // Blocks until the helper is reaped, which follows the SIGKILL above. EINTR is retried; any
  // other error fails the whole run.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return orvane::fail(fmt::format("cannot wait for {}: {}", spec.argv[0], std::strerror(errno)));
  }
  // Covers spawn to reap, including the kill on time-out; run_install replaces this with the
  // driver's own wallMs when its report has one.
  run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The helper's own figures would include our address space; the driver's come from its file.
  std::ifstream measured(usage_file);
  double cpu = 0;
  std::uint64_t rss = 0;
  int exit_code = -1, signal = 0;
  // The figures are used only when all four fields parse. Otherwise, for example when the helper
  // was killed before writing, the helper's wait status gives the exit code or signal, and CPU and
  // RSS stay 0.
  if (measured >> exit_code >> signal >> cpu >> rss) {
    run.exit_code = exit_code;
    run.signal = signal;
    run.cpu_seconds = cpu;
    run.peak_rss_kib = rss;
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  std::filesystem::remove(usage_file, ec);
  // The whole stdout file is read back as bytes, so the caller can search it for the driver's
  // report line.
  std::ifstream in(spec.stdout_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

int measure_main(int argc, char** argv) {
  // argv: self kMeasureCommand FILE -- program args...
  if (argc < 5 || std::string(argv[3]) != "--") return 125;
  // The fork happens here, in the freshly started helper, not in the large process that called
  // run_child.
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    // argv + 4 is the driver's argv, and it stays null-terminated because the helper's own argv
    // ends with a null pointer.
    execvp(argv[4], argv + 4);
    std::fprintf(stderr, "cannot start %s: %s\n", argv[4], std::strerror(errno));
    // _exit skips atexit handlers and the stdio flushing that this forked copy would otherwise
    // repeat.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // The rusage that wait4 fills covers only this one reaped child, so the figures are the driver's
  // own.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 126;
  }
  // An exit code of -1 marks a death by signal; signal then holds the signal number, and otherwise
  // 0.
  const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // If the file cannot be opened nothing is written, and run_child falls back to the helper's own
  // exit status.
  if (FILE* f = std::fopen(argv[2], "w")) {
    std::fprintf(f, "%d %d %.6f %ld\n", exit_code, signal, seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
                 usage.ru_maxrss);
    std::fclose(f);
  }
  // Returns the driver's exit code, or 128 plus the signal number; for example, signal 9 gives
  // 137.
  return exit_code >= 0 ? exit_code : 128 + signal;
}

}  // namespace bench
