/*
 * Wraps the core staged write and turns each of its failures into the library's Io error kind,
 * built from the error number that the failure carries.
 */
#include "staged_file.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

namespace kestrun::detail {

namespace files = orvane::files;

KestrunError os_error(int err) { return io_error(std::error_code(err, std::system_category())); }

KestrunError last_os_error() { return os_error(errno); }

Result<StagedFile> StagedFile::create(const std::filesystem::path& target, files::StaleTemps* stale) {
  auto file = files::StagedWrite::create(target, stale);
  if (!file) return fail(os_error(file.error().err));
  return StagedFile(std::move(*file));
}

Result<StagedFile> StagedFile::create_in(int dir_fd, std::string name, files::StaleTemps* stale,
                                         std::string_view folder) {
  // New files get mode 0644.
  auto file = files::StagedWrite::create_in(dir_fd, std::move(name), stale, 0644, folder);
  if (!file) return fail(os_error(file.error().err));
  return StagedFile(std::move(*file));
}

Status StagedFile::write(std::string_view bytes) {
  if (auto written = file_.write(bytes); !written) return fail(os_error(written.error().err));
  return {};
}

Status StagedFile::commit(bool durable) {
  auto committed = file_.commit(durable);
  // A failure at the folder flush step comes after the rename, so it is ignored; a failure at any
  // other step is reported.
  if (!committed && committed.error().step != files::StagedWrite::Step::flush_folder) {
    return fail(os_error(committed.error().err));
  }
  return {};
}

}  // namespace kestrun::detail
