#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"
#include "platform/trash.hpp"

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

// The Path key: the absolute path with every byte but unreserved ones and "/" percent-encoded.
std::string trash_info_path(const std::string& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : absolute) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

Status move_to_trash(const fs::path& path) {
  auto trash = app_data_dir("Trash");
  if (!trash) return std::unexpected(std::move(trash.error()));
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(fmt::format("cannot resolve {}: {}", path.string(), ec.message()));
  fs::path files_dir = *trash / "files", info_dir = *trash / "info";
  fs::create_directories(files_dir, ec);
  if (!ec) fs::create_directories(info_dir, ec);
  if (ec) return fail(fmt::format("cannot create the Trash {}: {}", trash->string(), ec.message()));

  std::string info = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trash_info_path(absolute.string()),
                                 text::format_time(text::Clock::now(), "%Y-%m-%dT%H:%M:%S", text::Zone::local));
  std::string base = absolute.filename().string();
  // The .trashinfo file is created first and exclusively: it reserves the name in Trash/files.
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 ? base : fmt::format("{}.{}", base, n);
    fs::path info_file = info_dir / (name + ".trashinfo");
    if (fs::exists(fs::symlink_status(files_dir / name))) continue;
    int fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(fmt::format("cannot create {}: {}", info_file.string(), std::strerror(errno)));
    }
    int err = files::write_all(fd, info);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    if (err == 0) {
      auto moved = files::rename_noreplace(absolute, files_dir / name);
      if (!moved) ::unlink(info_file.c_str());
      return moved;
    }
    ::unlink(info_file.c_str());
    return fail(fmt::format("cannot write {}: {}", info_file.string(), std::strerror(err)));
  }
  return fail(fmt::format("no free name in the Trash for {}", base));
}

}  // namespace orvane::platform
