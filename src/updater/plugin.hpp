#pragma once
// The updater as the shell's "updater" plug-in.

#include <filesystem>

#include "app/app_context.hpp"
#include "shell/shell.hpp"

namespace orvane::updater {

// From the context's "updater" settings and the executable's real path. "check" answers the
// offer (or null); "download", "install" and "download_and_install" answer null; a failure
// rejects with its text. Each step runs on the blocking pool; the updater takes one at a time.
shell::PluginCommands plugin(const app::AppContext& context, const std::filesystem::path& exe);

}  // namespace orvane::updater
