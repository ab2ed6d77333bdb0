#pragma once
// One process-wide lock on the shared game tree. Installs, repairs and the Java-runtime and
// LaunchWrapper steps of a launch all write the same files (the library rewrites
// versions/<id>/<id>.json on every install; two runtime walks write the same runtime): they
// take turns. The steps themselves never lock; their callers do.

#include <mutex>

namespace orvane::launcher {

[[nodiscard]] std::unique_lock<std::mutex> lock_game_tree();

}  // namespace orvane::launcher
