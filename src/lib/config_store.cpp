#include "lib/config_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "lib/profile_paths.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

Error os_error(int err) { return Error(fmt::format("{} (os error {})", std::strerror(err), err)); }

enum class Exists { Yes, No, Unknown };

Exists exists_at(const fs::path& p, int* err = nullptr) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return Exists::Yes;
  if (errno == ENOENT) return Exists::No;
  if (err) *err = errno;
  return Exists::Unknown;
}

// The whole file, or the errno of the failed step.
std::expected<std::string, int> read_whole(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  int err = files::read_blocks(fd, [&](std::string_view block) {
    out.append(block);
    return true;
  });
  ::close(fd);
  if (err != 0) return std::unexpected(err);
  return out;
}

// Creates or truncates `p`, writes `text` and forces it to disk.
int write_synced(const fs::path& p, std::string_view text) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = files::write_all(fd, text);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err != 0) {
    ::close(fd);
    return err;
  }
  if (::close(fd) != 0) return errno;
  return 0;
}

// Removes a temporary copy of a failed save; a folder in its place is not ours to remove.
void discard_temp(const fs::path& tmp) {
  struct stat st {};
  if (::lstat(tmp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) (void)::unlink(tmp.c_str());
}

// Best effort: the rename it follows has already happened.
void sync_dir(const fs::path& dir) { (void)files::fsync_dir(dir); }

// launcher.json is missing: an interrupted save may have left the configuration beside it.
// A temporary copy that reads as a whole configuration is the newest; else the previous
// copy. Answers the copy that was moved back into place, if any.
Result<bool> restore_interrupted_save(const fs::path& config_file) {
  const fs::path tmp = config_temp_path(config_file);
  const fs::path previous = config_previous_path(config_file);
  std::optional<fs::path> source;
  if (auto text = read_whole(tmp); text && read_launcher_config(*text)) {
    source = tmp;
  } else if (exists_at(previous) == Exists::Yes) {
    source = previous;
  }
  if (!source) return false;
  if (::rename(source->c_str(), config_file.c_str()) != 0) {
    return fail(fmt::format("Nie można odczytać {}", source->string()), os_error(errno));
  }
  sync_dir(config_file.parent_path());
  return true;
}

}  // namespace

fs::path config_temp_path(const fs::path& config_file) {
  fs::path p = config_file;
  p.replace_extension("json.tmp");
  return p;
}

fs::path config_previous_path(const fs::path& config_file) {
  fs::path p = config_file;
  p.replace_extension("json.previous");
  return p;
}

LauncherConfig migrate_launcher_config(LauncherConfig config) {
  const std::vector<GameProfile> builtin = default_profiles();
  for (const GameProfile& b : builtin) {
    auto it = std::find_if(config.profiles.begin(), config.profiles.end(),
                           [&](const GameProfile& p) { return p.id == b.id; });
    if (it != config.profiles.end()) {
      it->name = b.name;
    } else {
      config.profiles.push_back(b);
    }
  }
  std::erase_if(config.profiles, [&](const GameProfile& p) {
    return std::none_of(builtin.begin(), builtin.end(), [&](const GameProfile& b) { return b.id == p.id; });
  });
  config.active_profile_id = std::string(kDefaultProfileId);
  config.schema_version = kConfigSchemaVersion;
  return config;
}

Result<LauncherConfig> load_launcher_config(const fs::path& config_file) {
  int err = 0;
  switch (exists_at(config_file, &err)) {
    case Exists::Unknown:
      return fail(fmt::format("Nie można odczytać {}", config_file.string()), os_error(err));
    case Exists::No: {
      auto restored = restore_interrupted_save(config_file);
      if (!restored) return std::unexpected(std::move(restored.error()));
      if (!*restored) {
        LauncherConfig defaults = default_launcher_config();
        if (auto st = save_launcher_config(config_file, defaults); !st) return std::unexpected(std::move(st.error()));
        return defaults;
      }
      break;
    }
    case Exists::Yes:
      break;
  }

  auto text = read_whole(config_file);
  if (!text) return fail(fmt::format("Nie można odczytać {}", config_file.string()), os_error(text.error()));

  auto config = read_launcher_config(*text);
  if (!config) return fail(fmt::format("Uszkodzony plik konfiguracji {}", config_file.string()), config.error());

  if (config->schema_version > kConfigSchemaVersion) {
    return fail("Konfiguracja pochodzi z nowszej wersji ORVANE CLIENT");
  }
  if (config->schema_version == kConfigSchemaVersion) return std::move(*config);

  LauncherConfig migrated = migrate_launcher_config(std::move(*config));
  if (auto st = save_launcher_config(config_file, migrated); !st) return std::unexpected(std::move(st.error()));
  return migrated;
}

// launcher.json is replaced by one rename of a synced temporary file, so at every moment
// the file on disk is either the old or the new configuration in full.
Status save_launcher_config(const fs::path& path, const LauncherConfig& config) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(os_error(ec.value()));
  }
  const fs::path tmp = config_temp_path(path);
  const fs::path previous = config_previous_path(path);

  const std::string text = write_launcher_config(config);

  // A save reported as failed leaves no temporary copy behind: a later start would restore it
  // as the newest configuration although the player was told it was not saved.
  if (int e = write_synced(tmp, text); e != 0) {
    discard_temp(tmp);
    return fail(fmt::format("Nie można zapisać {}", tmp.string()), os_error(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    discard_temp(tmp);
    return fail(fmt::format("Nie można opublikować {}", path.string()), os_error(e));
  }
  sync_dir(parent);
  // A previous copy left by an interrupted run is stale once the new file is in place.
  if (exists_at(previous) == Exists::Yes) (void)::unlink(previous.c_str());
  return {};
}

LauncherConfig snapshot_config(ConfigCell& cell) {
  std::lock_guard lock(cell.mutex);
  return clone_launcher_config(cell.value);
}

LauncherConfig snapshot_config(AppState& state) { return snapshot_config(state.config); }

Result<GameProfile> find_profile(AppState& state, std::string_view id) {
  if (auto st = validate_profile_id(id); !st) return std::unexpected(std::move(st.error()));
  LauncherConfig snap = snapshot_config(state);
  for (GameProfile& p : snap.profiles)
    if (p.id == id) return std::move(p);
  return fail("Nie znaleziono wybranego profilu");
}

Result<AccountSummary> find_account(AppState& state, std::string_view id) {
  LauncherConfig snap = snapshot_config(state);
  for (AccountSummary& a : snap.accounts)
    if (a.id == id) return std::move(a);
  return fail("Nie znaleziono wybranego konta");
}

Status change_config_with(ConfigCell& cell, const fs::path& config_file,
                          const std::function<Status(LauncherConfig&)>& change) {
  std::lock_guard lock(cell.mutex);
  LauncherConfig snapshot = clone_launcher_config(cell.value);
  try {
    Status st = change(cell.value);
    if (st) st = save_launcher_config(config_file, cell.value);
    if (!st) cell.value = std::move(snapshot);
    return st;
  } catch (...) {
    cell.value = std::move(snapshot);
    throw;
  }
}

Status remove_profile_entry(AppState& state, std::string_view id) {
  return change_config(state, [&](LauncherConfig& c) -> Status {
    const bool was_empty = c.profiles.empty();
    std::erase_if(c.profiles, [&](const GameProfile& p) { return p.id == id; });
    if (c.active_profile_id == id) {
      if (was_empty || c.profiles.empty()) return fail("Brak profilu zastępczego");
      c.active_profile_id = c.profiles.front().id;
    }
    return {};
  });
}

Status select_active_account(AppState& state, std::string_view account_id) {
  return change_config(state, [&](LauncherConfig& c) -> Status {
    const bool known = std::any_of(c.accounts.begin(), c.accounts.end(),
                                   [&](const AccountSummary& a) { return a.id == account_id; });
    if (!known) return fail("Nie znaleziono wybranego konta");
    c.active_account_id = std::string(account_id);
    return {};
  });
}

}  // namespace orvane
