// xdg-open.

#include <fmt/format.h>

#include "core/process.hpp"
#include "platform/opener.hpp"

namespace orvane::platform {

// Waits up to options.wait. An error from spawning or waiting is passed on, a handler still
// running counts as success, and one that has ended succeeds only with status 0.
Status spawn_and_wait(const SpawnOpenerOptions& options, const std::string& target) {
  process::Spec spec;
  spec.argv.push_back(options.program);
  spec.argv.insert(spec.argv.end(), options.leading_args.begin(), options.leading_args.end());
  spec.argv.push_back(target);
  auto child = process::spawn(spec);
  if (!child) return std::unexpected(child.error());
  auto ended = child->wait_for(options.wait);
  if (!ended) return std::unexpected(ended.error());
  if (!*ended) {
    // Still running: taken as started; reaped whenever it ends.
    std::move(*child).reap_in_background();
    return {};
  }
  // kKilledBySignal marks an end by a signal rather than a real exit status.
  const int code = **ended;
  if (code == 0) return {};
  if (code == process::kKilledBySignal) return fail(fmt::format("{} was killed by a signal", options.program));
  return fail(fmt::format("{} exited with status {}", options.program, code));
}

Opener spawn_opener(SpawnOpenerOptions options) {
  // The options are moved into the lambda, so each call reuses the same program and arguments.
  return [options = std::move(options)](const std::string& target) { return spawn_and_wait(options, target); };
}

Opener system_opener() { return spawn_opener(SpawnOpenerOptions{}); }

}  // namespace orvane::platform
