#pragma once
// Child processes: started from an argument vector (never through a shell), waited on through
// a pidfd.
//
// Every child gets its signal dispositions reset to the defaults and an empty signal mask (an
// ignored SIGPIPE would otherwise carry into it), and no descriptor of ours besides the three
// standard streams. The pidfd is taken right after the start, so waiting and polling never
// look a process up by its pid (pids are reused).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace orvane::process {

namespace fs = std::filesystem;

enum class Stream { inherit, null, pipe };

struct Spec {
  // argv[0] is the program: a path, or a bare name looked up in the absolute folders of PATH.
  std::vector<std::string> argv;
  std::optional<fs::path> working_dir;                    // none: ours
  std::vector<std::pair<std::string, std::string>> env;   // set over our environment
  Stream in = Stream::null;
  Stream out = Stream::inherit;
  Stream err = Stream::inherit;
  bool new_session = true;  // its own session and process group
};

// A bare program name found in an absolute folder of PATH (an empty or relative entry would
// run a file from wherever we happen to be); a name holding "/" is answered as it is. Nothing
// when no executable regular file is found.
std::optional<fs::path> find_program(const fs::path& program);

// Exit code of a finished child: its status, or -1 when a signal ended it.
inline constexpr int kKilledBySignal = -1;

// A started child. Move-only; dropping it closes our descriptors but neither kills nor reaps
// the child (see reap_in_background).
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_; }
  // Read ends of piped streams (-1 when not piped); owned by the child object.
  int out_fd() const { return out_; }
  int err_fd() const { return err_; }
  // Closes our ends of the pipes.
  void close_pipes();

  // True while the child has not ended (a zero-timeout poll of the pidfd).
  bool running() const;
  // Waits for the end and reaps the child: the exit code, or -1 after a signal.
  Result<int> wait();
  // Nothing when the child still runs after `limit`.
  Result<std::optional<int>> wait_for(std::chrono::milliseconds limit);
  // SIGKILL to the child's process group (its own session), else to the child alone.
  void kill_group();
  // A duplicate of the pidfd for another owner (close it yourself); -1 on failure.
  int dup_pidfd() const;
  // Hands the child to a thread that reaps it and drops the code.
  void reap_in_background() &&;

 private:
  friend Result<Child> spawn(const Spec& spec);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool own_group_ = false;
  bool reaped_ = false;
};

// Starts the child. Fails with "<program>: <system error>" when it cannot be started (no such
// program, working folder missing, not executable).
Result<Child> spawn(const Spec& spec);

// True while the process behind a pidfd has not ended.
bool pidfd_running(int pidfd);

struct Captured {
  int exit_code = 0;  // -1 after a signal
  std::string out;    // at most `keep` bytes of each stream; the rest is read and dropped
  std::string err;
};

// Starts the child with standard output and error piped (and input as `spec` sets it), drains
// both in one poll loop, then reaps it. When it has not ended within `limit` its process group
// is killed and the call fails with "<program> did not end within N s".
Result<Captured> run_capture(Spec spec, std::chrono::milliseconds limit, std::size_t keep = 64 * 1024);

}  // namespace orvane::process
