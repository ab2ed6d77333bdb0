/*
 * Each call locks one function-local static mutex until the lock is destroyed.
 */
#include "launcher/tree_lock.hpp"

namespace orvane::launcher {

std::unique_lock<std::mutex> lock_game_tree() {
  static std::mutex tree;
  return std::unique_lock<std::mutex>(tree);
}

}  // namespace orvane::launcher
