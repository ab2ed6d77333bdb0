/*
 * Starts child processes with posix_spawn from an argument vector, finding a bare program name in
 * the absolute folders of PATH. Each child is followed through a pidfd opened right after the
 * start. spawn sets default signal dispositions, an empty mask and optionally a new session. Its
 * file actions change folder, give each standard stream /dev/null or a pipe, and close every
 * descriptor from 3 up; the read ends of the output pipes then pass to the Child. The Child's
 * wait, wait_for, running and kill_group rely on the pidfd and the reaped_ flag. run_capture
 * chains spawn, a poll loop over both output pipes under one deadline, and wait_for.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include <fmt/format.h>

// The parent's environment, copied by child_environment before the entries from Spec::env are
// applied.
extern char** environ;

namespace orvane::process {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Debian 12's <sys/pidfd.h> lacks C linkage for C++; the system calls are plain.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
// Called with a null info pointer and flags 0, it sends sig like kill, but to the exact process
// the pidfd names.
int pidfd_kill(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// Resetting to -1 makes a second call, or a later destructor, close nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends close on scope exit, so every early return in spawn releases the pipes. spawn takes
// the ends it keeps by swapping in -1.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

// Both spawn objects are destroyed on every return path of spawn.
struct SpawnParts {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnParts() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;
};

// Any inherited entry whose name matches an added name is dropped, and the added pairs are
// appended after the rest. For example, PATH=/bin inherited plus {"PATH","/opt"} gives only
// PATH=/opt. A name given twice in added appears twice.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : added) replaced = replaced || n == name;
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [n, v] : added) out.push_back(n + "=" + v);
  return out;
}

// For example, 5000 ms gives "5 s" and 1500 ms gives "1500 ms".
std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

}  // namespace

std::optional<fs::path> find_program(const fs::path& program) {
  const std::string& text = program.native();
  if (text.empty()) return std::nullopt;
  // Any slash, relative ones like "./x" included, returns the name unchecked. A missing file then
  // surfaces as the posix_spawn error.
  if (text.find('/') != std::string::npos) return program;
  const char* path_env = std::getenv("PATH");
  if (path_env == nullptr) return std::nullopt;
  std::string_view rest(path_env);
  // Walks the colon-separated entries. The text after the last colon is checked before the loop
  // ends, and empty or relative entries are skipped.
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      fs::path candidate = fs::path(std::string(dir)) / program;
      // The candidate must be a regular file that we can execute; a searchable folder of that name
      // is not taken.
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// ---- Child ---------------------------------------------------------------------------------

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::exchange(o.pidfd_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      own_group_(o.own_group_),
      reaped_(std::exchange(o.reaped_, false)) {}

// Our pipes and pidfd close before o's are taken; the previous child itself is neither killed nor
// reaped.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_pipes();
    close_fd(pidfd_);
    pid_ = std::exchange(o.pid_, -1);
    pidfd_ = std::exchange(o.pidfd_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    own_group_ = o.own_group_;
    reaped_ = std::exchange(o.reaped_, false);
  }
  return *this;
}

Child::~Child() {
  close_pipes();
  close_fd(pidfd_);
}

void Child::close_pipes() {
  close_fd(out_);
  close_fd(err_);
}

// A pidfd turns readable once its process ends, so a zero-timeout poll that finds nothing ready
// means it still runs. A poll error reads as not running.
bool pidfd_running(int pidfd) {
  if (pidfd < 0) return false;
  pollfd p{pidfd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return r == 0;
}

// Once the child is reaped, the answer is false without a poll.
bool Child::running() const { return !reaped_ && pidfd_running(pidfd_); }

Result<int> Child::wait() {
  if (pidfd_ < 0) return fail("no child to wait for");
  siginfo_t info{};
  // P_PIDFD waits for exactly the process behind the pidfd, never a later process that reuses its
  // pid, and WEXITED blocks until it ends.
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) < 0) {
    if (errno != EINTR) return fail(fmt::format("waiting for process {}: {}", pid_, errno_text(errno)));
  }
  reaped_ = true;
  // CLD_EXITED carries the exit status in si_status; a signal death gives kKilledBySignal. For
  // example, exit(3) gives 3 and SIGKILL gives -1.
  return info.si_code == CLD_EXITED ? info.si_status : kKilledBySignal;
}

Result<std::optional<int>> Child::wait_for(std::chrono::milliseconds limit) {
  if (pidfd_ < 0) return fail("no child to wait for");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Recomputed on each pass, so restarts after EINTR do not push the deadline back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{pidfd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(fmt::format("waiting for process {}: {}", pid_, errno_text(errno)));
    if (r == 0) {
      // poll may return with a little time still left, so only a non-positive remainder reports
      // that the child still runs.
      if (left.count() <= 0) return std::optional<int>{};
      continue;
    }
    // The pidfd is readable, so the child has ended and wait() reaps it at once.
    auto code = wait();
    if (!code) return std::unexpected(code.error());
    return std::optional<int>(*code);
  }
}

void Child::kill_group() {
  // Once reaped, the pid may name another process, so nothing is sent.
  if (reaped_ || pid_ <= 0) return;
  // Until it is reaped the child keeps its pid, so its group id cannot name anyone else.
  if (own_group_) ::kill(-pid_, SIGKILL);
  // The pidfd signal reaches the child itself also when it has no group of its own.
  if (pidfd_ >= 0) pidfd_kill(pidfd_, SIGKILL);
}

// The duplicate is close-on-exec.
int Child::dup_pidfd() const { return pidfd_ >= 0 ? ::fcntl(pidfd_, F_DUPFD_CLOEXEC, 0) : -1; }

// The pipes close first, so a child still writing to them gets an error rather than blocking on a
// full pipe nobody drains. The detached thread owns the moved Child and closes its pidfd after
// reaping.
void Child::reap_in_background() && {
  close_pipes();
  if (pidfd_ < 0 || reaped_) return;
  std::thread([child = std::move(*this)]() mutable { (void)child.wait(); }).detach();
}

// ---- spawn ---------------------------------------------------------------------------------

Result<Child> spawn(const Spec& spec) {
  // Both an empty argv and an empty program name are rejected.
  if (spec.argv.empty() || spec.argv[0].empty()) return fail("no program to start");
  const std::string& name = spec.argv[0];
  const auto program = find_program(name);
  // A name not found is reported with the ENOENT text.
  if (!program) return fail(fmt::format("{}: {}", name, errno_text(ENOENT)));

  SpawnParts parts;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // With the full set, every signal the child may see starts with its default action, and with the
  // empty mask none starts blocked.
  posix_spawnattr_setsigdefault(&parts.attr, &all);
  posix_spawnattr_setsigmask(&parts.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&parts.attr, flags);

  // If the folder cannot be entered, posix_spawn fails and the rc check reports it.
  if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&parts.actions, spec.working_dir->c_str());
  Pipe pipes[3];
  const Stream streams[3] = {spec.in, spec.out, spec.err};
  for (int fd = 0; fd < 3; ++fd) {
    switch (streams[fd]) {
      case Stream::inherit:
        break;
      case Stream::null:
        // Standard input opens read-only and the two output streams open write-only.
        posix_spawn_file_actions_addopen(&parts.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stream::pipe: {
        int ends[2];
        // O_CLOEXEC keeps these ends out of other programs started meanwhile. The dup2 copy onto
        // 0, 1 or 2 does not carry the flag, so the child keeps that one.
        if (::pipe2(ends, O_CLOEXEC) != 0) return fail(fmt::format("{}: {}", name, errno_text(errno)));
        pipes[fd].read = ends[0];
        pipes[fd].write = ends[1];
        // The child gets the read end as standard input and the write end as output or error.
        posix_spawn_file_actions_adddup2(&parts.actions, fd == 0 ? ends[0] : ends[1], fd);
        break;
      }
    }
  }
  // Every descriptor from 3 up is closed in the child, the pipe ends included.
  posix_spawn_file_actions_addclosefrom_np(&parts.actions, 3);

  // posix_spawn wants mutable char pointers, so the strings are copied. The pointer vectors are
  // filled only after the strings are final, so no pointer goes stale.
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(spec.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program->c_str(), &parts.actions, &parts.attr, argv.data(), envp.data());
  // posix_spawn returns its error number rather than setting errno.
  if (rc != 0) return fail(fmt::format("{}: {}", name, errno_text(rc)));

  Child child;
  child.pid_ = pid;
  child.own_group_ = spec.new_session;
  // The child is not yet reaped, so its pid still names it when the pidfd is opened.
  child.pidfd_ = open_pidfd(pid);
  // Without a pidfd the child cannot be followed, so it is killed and reaped by pid here. errno is
  // saved first because kill and waitpid may overwrite it.
  if (child.pidfd_ < 0) {
    const int err = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid_ = -1;
    return fail(fmt::format("{}: {}", name, errno_text(err)));
  }
  // Standard input stays unwritten: its write end is closed so that the child sees its end.
  close_fd(pipes[1].write);
  // With our write ends closed, reading out_ and err_ reaches end of file once the child's copies
  // close. The Pipe destructors close whatever ends are left.
  close_fd(pipes[2].write);
  // Taking the read ends with -1 keeps the Pipe destructors from closing them.
  child.out_ = std::exchange(pipes[1].read, -1);
  child.err_ = std::exchange(pipes[2].read, -1);
  return child;
}

// ---- run and capture -----------------------------------------------------------------------

Result<Captured> run_capture(Spec spec, std::chrono::milliseconds limit, std::size_t keep) {
  // Both outputs are always piped. A piped input becomes /dev/null because nothing here writes to
  // it.
  spec.out = Stream::pipe;
  spec.err = Stream::pipe;
  if (spec.in == Stream::pipe) spec.in = Stream::null;
  const std::string name = spec.argv.empty() ? std::string() : spec.argv[0];
  auto started = spawn(spec);
  if (!started) return std::unexpected(started.error());
  Child child = std::move(*started);

  Captured captured;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Kills the group and reaps the child before failing, so no process is left behind.
  auto timed_out = [&]() -> Result<Captured> {
    child.kill_group();
    (void)child.wait();
    return fail(fmt::format("{} did not end within {}", name, limit_text(limit)));
  };

  int fds[2] = {child.out_fd(), child.err_fd()};
  std::string* sinks[2] = {&captured.out, &captured.err};
  char buf[16384];
  while (fds[0] >= 0 || fds[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return timed_out();
    pollfd p[2];
    nfds_t n = 0;
    // Closed streams are left out of p, so which maps each poll slot back to its stream index.
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      p[n] = pollfd{fds[i], POLLIN, 0};
      which[n++] = i;
    }
    int r = ::poll(p, n, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int err = errno;
      child.kill_group();
      (void)child.wait();
      return fail(fmt::format("{}: {}", name, errno_text(err)));
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (p[k].revents == 0) continue;
      const int i = which[k];
      ssize_t got = ::read(fds[i], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      // Zero is end of file, and a negative count is an error other than EINTR; either way that
      // stream is dropped from the loop.
      if (got <= 0) {
        fds[i] = -1;  // end of stream (or a broken one: nothing more will come)
        continue;
      }
      std::string& sink = *sinks[i];
      // Bytes past keep are still read, so the child never blocks on a full pipe. With keep 65536,
      // 65000 kept and 16384 read, 536 bytes are appended.
      if (sink.size() < keep) sink.append(buf, std::min<std::size_t>(static_cast<std::size_t>(got), keep - sink.size()));
    }
  }
  // The local copies in fds are already -1, but the Child still owns the descriptors.
  child.close_pipes();

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Both streams ending does not mean the child has exited, so it gets whatever remains of the
  // same deadline.
  auto code = child.wait_for(std::max(left, std::chrono::milliseconds(0)));
  if (!code) return std::unexpected(code.error());
  // An empty result means the child still runs at the deadline, so it is killed like any other
  // timeout.
  if (!*code) return timed_out();
  captured.exit_code = **code;
  return captured;
}

}  // namespace orvane::process
