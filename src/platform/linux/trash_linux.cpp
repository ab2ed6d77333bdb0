// The freedesktop.org Trash.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "platform/trash.hpp"

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

Result<fs::path> home_trash_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "Trash";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return fail("HOME is not set");
  return fs::path(home) / ".local" / "share" / "Trash";
}

std::string trashinfo_path_value(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

Status make_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) return fail(fmt::format("{}: {}", dir.string(), errno_text(errno)));
    if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{}: {}", dir.string(), errno_text(ENOTDIR)));
    return {};
  }
  return fail(fmt::format("{}: {}", dir.string(), errno_text(errno)));
}

std::string candidate_name(const std::string& name, int n) {
  if (n == 1) return name;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{}.{}", name, n);
  return fmt::format("{}.{}{}", name.substr(0, dot), n, name.substr(dot));
}

}  // namespace

namespace {

// Moves `original` into the existing Trash `trash_dir` (files and info are made there when
// missing), its .trashinfo naming it as `info_path`.
Result<fs::path> move_into(const fs::path& original, const fs::path& trash_dir, const std::string& info_path) {
  for (const auto& d : {trash_dir / "files", trash_dir / "info"})
    if (auto s = make_private_dir(d); !s) return std::unexpected(s.error());

  const std::string name = original.filename().string();
  const std::string deleted_at = text::format_time(text::Clock::now(), "%Y-%m-%dT%H:%M:%S", text::Zone::local);
  const std::string info_text =
      fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trashinfo_path_value(info_path), deleted_at);
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = candidate_name(name, n);
    const fs::path info = trash_dir / "info" / (candidate + ".trashinfo");
    const fs::path dest = trash_dir / "files" / candidate;
    // The info file is created exclusively first: it reserves the name against other trashers.
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(fmt::format("{}: {}", info.string(), errno_text(errno)));
    }
    struct stat dst{};
    if (::lstat(dest.c_str(), &dst) == 0) {
      ::close(fd);
      ::unlink(info.c_str());
      continue;
    }
    int write_err = files::write_all(fd, info_text);
    ::fsync(fd);
    ::close(fd);
    if (write_err != 0) {
      ::unlink(info.c_str());
      return fail(fmt::format("{}: {}", info.string(), errno_text(write_err)));
    }
    // rename(2) never copies: an item on another file system fails with EXDEV and stays put.
    if (auto moved = files::rename_noreplace(original, dest); !moved) {
      ::unlink(info.c_str());
      return std::unexpected(moved.error());
    }
    return dest;
  }
  return fail(fmt::format("{}: {}", (trash_dir / "files").string(), errno_text(EEXIST)));
}

// The device of `path`, or of its nearest existing ancestor.
std::optional<dev_t> device_of_nearest(fs::path path) {
  for (;;) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

// The top folder of the mount holding the folder `dir` (whose device is `dev`).
fs::path mount_top(fs::path dir, dev_t dev) {
  while (dir.has_relative_path()) {
    struct stat st{};
    fs::path parent = dir.parent_path();
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != dev) break;
    dir = std::move(parent);
  }
  return dir;
}

// A folder of ours, made 0700 when missing: a real folder (not a link) owned by `uid`.
Status own_private_dir(const fs::path& dir, uid_t uid) {
  if (auto s = make_private_dir(dir); !s) return s;
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return fail(fmt::format("{}: {}", dir.string(), errno_text(errno)));
  if (st.st_uid != uid) return fail(fmt::format("{}: {}", dir.string(), errno_text(EPERM)));
  return {};
}

// The Trash at the top of another mount, for the item `original` on device `dev`.
Result<fs::path> move_to_mount_trash(const fs::path& original, dev_t dev) {
  std::error_code ec;
  const fs::path folder = fs::canonical(original.parent_path(), ec);
  if (ec) return fail(fmt::format("{}: {}", original.parent_path().string(), ec.message()));
  const fs::path top = mount_top(folder, dev);
  const std::string relative = (folder / original.filename()).lexically_relative(top).string();
  const uid_t uid = ::getuid();

  // The administrator's shared .Trash counts only as a sticky folder that is no link.
  const fs::path shared = top / ".Trash";
  struct stat st{};
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const fs::path mine = shared / std::to_string(uid);
    if (own_private_dir(mine, uid)) {
      if (auto moved = move_into(original, mine, relative)) return moved;
    }
  }
  // Else, or when that cannot be used, the user's own Trash of the mount.
  const fs::path own = top / fmt::format(".Trash-{}", uid);
  if (auto ready = own_private_dir(own, uid); !ready) return std::unexpected(ready.error());
  return move_into(original, own, relative);
}

}  // namespace

Result<fs::path> move_to_trash(const fs::path& item, const fs::path& home_trash) {
  std::error_code ec;
  fs::path original = fs::absolute(item, ec).lexically_normal();
  if (ec) return fail(fmt::format("{}: {}", item.string(), ec.message()));
  if (!original.has_filename()) original = original.parent_path();
  struct stat st{};
  if (::lstat(original.c_str(), &st) != 0) return fail(fmt::format("{}: {}", original.string(), errno_text(errno)));

  const fs::path home = fs::absolute(home_trash, ec);
  if (ec) return fail(fmt::format("{}: {}", home_trash.string(), ec.message()));
  if (device_of_nearest(home) != st.st_dev) return move_to_mount_trash(original, st.st_dev);

  if (auto parent = home.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(fmt::format("{}: {}", parent.string(), ec.message()));
  }
  if (auto s = make_private_dir(home); !s) return std::unexpected(s.error());
  return move_into(original, home, original.string());
}

Result<fs::path> move_to_trash(const fs::path& item) {
  auto dir = home_trash_dir();
  if (!dir) return std::unexpected(dir.error());
  return move_to_trash(item, *dir);
}

}  // namespace orvane::platform
