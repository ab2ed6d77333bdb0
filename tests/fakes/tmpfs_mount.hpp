#pragma once
// A small tmpfs mounted on a folder of a test, so that a file can sit on another file system
// than the test's other folders. Mounting needs root (or CAP_SYS_ADMIN); where it is not
// allowed, `mounted()` is false and `why()` says so, for a skip message.

#include <filesystem>
#include <string>

namespace orvane::testing {

class TmpfsMount {
 public:
  // Creates `dir` (with parents) and mounts an empty tmpfs on it.
  explicit TmpfsMount(std::filesystem::path dir);
  // Unmounts (lazily, so an open descriptor cannot keep it); the folder stays.
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace orvane::testing
