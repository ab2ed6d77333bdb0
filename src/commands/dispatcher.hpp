#pragma once
// The launcher's IPC invoke handler: the table of the 35 commands, their arguments read by
// key and type, thirteen run on the main thread and twenty-two as tasks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dto.hpp"
#include "commands/links_commands.hpp"
#include "commands/command_result.hpp"
#include "lib/app_state.hpp"
#include "platform/opener.hpp"
#include "shell/host.hpp"
#include "shell/ipc.hpp"

namespace orvane {

enum class RunsOn { MainThread, Task };
enum class ArgType { Text, OptionalText, Boolean, U32, I64, ProfileObject, SettingsObject };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

using ArgValue = std::variant<std::string, std::optional<std::string>, bool, std::uint32_t, std::int64_t, ProfileDto,
                              SettingsDto>;

// The arguments of one call, in table order, already in their types.
struct CommandArgs {
  std::vector<ArgValue> values;

  const std::string& text(std::size_t i) const { return std::get<std::string>(values.at(i)); }
  const std::optional<std::string>& optional_text(std::size_t i) const {
    return std::get<std::optional<std::string>>(values.at(i));
  }
  bool boolean(std::size_t i) const { return std::get<bool>(values.at(i)); }
  std::uint32_t u32(std::size_t i) const { return std::get<std::uint32_t>(values.at(i)); }
  std::int64_t i64(std::size_t i) const { return std::get<std::int64_t>(values.at(i)); }
  const ProfileDto& profile(std::size_t i) const { return std::get<ProfileDto>(values.at(i)); }
  const SettingsDto& settings(std::size_t i) const { return std::get<SettingsDto>(values.at(i)); }
};

struct CommandServices;
using CommandBody = std::function<CommandResult(AppState&, const CommandArgs&, const CommandServices&)>;

// What the commands need besides AppState; tests swap in their own.
struct CommandServices {
  platform::Opener opener;
  // Runs a task command's job off the main thread.
  std::function<void(std::function<void()>)> spawn_task;
  // Runs the opener of a link or folder command on a worker; unset: on the calling thread.
  std::function<void(std::function<void()>)> spawn_blocking;
  // Bodies replaced by name (tests observe the arguments a body receives).
  std::map<std::string, CommandBody, std::less<>> body_overrides;
};

struct CommandSpec {
  std::string_view name;
  RunsOn runs_on;
  std::vector<ArgSpec> args;
  CommandResult (*body)(AppState&, const CommandArgs&, const CommandServices&);
  // Link and folder commands: their checks, run on the main thread; the opener then runs on a
  // worker and answers the call, so the window never waits for xdg-open.
  Result<OpenRequest> (*prepare_open)(AppState&, const CommandArgs&) = nullptr;
};

// The 35 commands in table order.
std::span<const CommandSpec> command_table();
// Exact, case-sensitive match; null for any other name.
const CommandSpec* find_command(std::string_view name);

// Reads the arguments of `spec` from the call's JSON object, in table order. The refusal is
// the shell's argument error naming the key and the command.
Result<CommandArgs> read_command_args(const CommandSpec& spec, const nlohmann::json& args);
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view detail);

// Production services: xdg-open, the process-wide task pool and the blocking pool.
std::shared_ptr<const CommandServices> default_command_services();

// Handles one page call. Answers false only for a name outside the table; otherwise the call
// is answered here (main-thread commands) or by the started task.
bool dispatch_command(AppState& state, const std::string& command, const nlohmann::json& args,
                      shell::Responder responder, std::shared_ptr<const CommandServices> services);

// A handler over the application state; `invoke_handler` uses the production services.
using CommandHandler =
    std::function<bool(AppState& state, const std::string& command, const nlohmann::json& args, shell::Responder)>;
bool invoke_handler(AppState& state, const std::string& command, const nlohmann::json& args,
                    shell::Responder responder);
CommandHandler make_invoke_handler(std::shared_ptr<const CommandServices> services);

// What the shell registers: the application state from the shell's store, then `handler`. Until
// the set-up hook has stored it, every call is refused with "Launcher nie jest jeszcze gotowy".
shell::InvokeHandler shell_invoke_handler(CommandHandler handler);

}  // namespace orvane
