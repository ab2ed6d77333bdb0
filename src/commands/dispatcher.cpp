/*
 * Routes page calls to command bodies through a static table of CommandSpec rows, each naming a
 * command, where it runs, its typed arguments and its body. dispatch_command runs on the main
 * thread and looks the name up. It then runs the call there, sends an open command through
 * prepare_open and a blocking worker, or posts the whole call to the task pool. Arguments are read
 * by key into ArgValues in table order, so bodies fetch them by index. The responder is answered
 * with the result's JSON text or its error text.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "commands/account_commands.hpp"
#include "commands/bootstrap.hpp"
#include "commands/friends_commands.hpp"
#include "commands/game_commands.hpp"
#include "commands/links_commands.hpp"
#include "commands/mod_commands.hpp"
#include "commands/profile_commands.hpp"
#include "commands/repair_commands.hpp"
#include "commands/settings_command.hpp"
#include "core/tasks.hpp"
#include "shell/main_thread.hpp"
#include "shell/startup_trace.hpp"

namespace orvane {

namespace {

using A = CommandArgs;
using S = CommandServices;
constexpr RunsOn Main = RunsOn::MainThread;
constexpr RunsOn Task = RunsOn::Task;
constexpr ArgType Text = ArgType::Text;

// Each row's argument order must match the indexes its body reads. For example, launch_profile
// takes profileId as text(0) and accountId as text(1). A row with a fifth member supplies
// prepare_open, which sends the call down the open path.
std::vector<CommandSpec> build_table() {
  return {
      {"get_launcher_bootstrap", Task, {}, [](AppState& s, const A&, const S&) { return get_launcher_bootstrap(s); }},
      {"create_profile", Main, {{"profile", ArgType::ProfileObject}},
       [](AppState& s, const A& a, const S&) { return create_profile(s, a.profile(0)); }},
      {"delete_profile", Main, {{"profileId", Text}},
       [](AppState& s, const A& a, const S&) { return delete_profile(s, a.text(0)); }},
      {"set_active_profile", Main, {{"profileId", Text}},
       [](AppState& s, const A& a, const S&) { return set_active_profile(s, a.text(0)); }},
      {"set_active_account", Main, {{"accountId", Text}},
       [](AppState& s, const A& a, const S&) { return set_active_account(s, a.text(0)); }},
      {"save_launcher_settings", Main, {{"settings", ArgType::SettingsObject}},
       [](AppState& s, const A& a, const S&) { return save_launcher_settings(s, a.settings(0)); }},
      {"open_external", Main, {{"url", Text}},
       [](AppState&, const A& a, const S& x) { return open_external(a.text(0), x.opener); },
       [](AppState&, const A& a) { return prepare_open_external(a.text(0)); }},
      {"open_data_folder", Main, {}, [](AppState& s, const A&, const S& x) { return open_data_folder(s, x.opener); },
       [](AppState& s, const A&) { return prepare_open_data_folder(s); }},
      {"open_logs_folder", Main, {}, [](AppState& s, const A&, const S& x) { return open_logs_folder(s, x.opener); },
       [](AppState& s, const A&) { return prepare_open_logs_folder(s); }},
      {"open_mods_folder", Main, {{"profileId", Text}},
       [](AppState& s, const A& a, const S& x) { return open_mods_folder(s, a.text(0), x.opener); },
       [](AppState& s, const A& a) { return prepare_open_mods_folder(s, a.text(0)); }},
      {"open_shaderpacks_folder", Main, {{"profileId", Text}},
       [](AppState& s, const A& a, const S& x) { return open_shaderpacks_folder(s, a.text(0), x.opener); },
       [](AppState& s, const A& a) { return prepare_open_shaderpacks_folder(s, a.text(0)); }},
      {"toggle_mod", Task, {{"modId", Text}, {"enabled", ArgType::Boolean}},
       [](AppState& s, const A& a, const S&) { return toggle_mod(s, a.text(0), a.boolean(1)); }},
      {"import_user_mod", Main, {{"profileId", Text}, {"sourcePath", Text}},
       [](AppState& s, const A& a, const S&) { return import_user_mod(s, a.text(0), a.text(1)); }},
      {"remove_user_mod", Task, {{"modId", Text}},
       [](AppState& s, const A& a, const S&) { return remove_user_mod(s, a.text(0)); }},
      {"activate_modrinth_shader", Main, {{"profileId", Text}, {"fileName", Text}},
       [](AppState& s, const A& a, const S&) { return activate_modrinth_shader(s, a.text(0), a.text(1)); }},
      {"disable_modrinth_shader", Main, {{"profileId", Text}},
       [](AppState& s, const A& a, const S&) { return disable_modrinth_shader(s, a.text(0)); }},
      {"login_microsoft", Task, {}, [](AppState& s, const A&, const S& x) { return login_microsoft(s, x.opener); }},
      {"refresh_microsoft_account", Task, {{"accountId", Text}},
       [](AppState& s, const A& a, const S&) { return refresh_microsoft_account(s, a.text(0)); }},
      {"remove_account", Task, {{"accountId", Text}},
       [](AppState& s, const A& a, const S&) { return remove_account(s, a.text(0)); }},
      {"install_profile", Task, {{"profileId", Text}},
       [](AppState& s, const A& a, const S&) { return install_profile(s, a.text(0)); }},
      {"launch_profile", Task, {{"profileId", Text}, {"accountId", Text}},
       [](AppState& s, const A& a, const S&) { return launch_profile(s, a.text(0), a.text(1)); }},
      {"repair_installation", Task, {{"mode", Text}, {"profileId", Text}, {"backup", ArgType::Boolean}},
       [](AppState& s, const A& a, const S&) { return repair_installation(s, a.text(0), a.text(1), a.boolean(2)); }},
      {"test_java_path", Task, {{"javaPath", Text}},
       [](AppState&, const A& a, const S&) { return test_java_path(a.text(0)); }},
      {"search_modrinth_projects", Task,
       {{"profileId", Text}, {"projectType", Text}, {"query", Text}, {"sort", Text}, {"offset", ArgType::U32}},
       [](AppState& s, const A& a, const S&) {
         return search_modrinth_projects(s, a.text(0), a.text(1), a.text(2), a.text(3), a.u32(4));
       }},
      {"install_modrinth_project", Task,
       {{"profileId", Text}, {"projectId", Text}, {"slug", Text}, {"title", Text}, {"projectType", Text}},
       [](AppState& s, const A& a, const S&) {
         return install_modrinth_project(s, a.text(0), a.text(1), a.text(2), a.text(3), a.text(4));
       }},
      {"get_friends", Task, {{"accountId", Text}},
       [](AppState& s, const A& a, const S&) { return get_friends(s, a.text(0)); }},
      {"search_friends", Task, {{"accountId", Text}, {"query", Text}},
       [](AppState& s, const A& a, const S&) { return search_friends(s, a.text(0), a.text(1)); }},
      {"send_friend_request", Task, {{"accountId", Text}, {"username", Text}},
       [](AppState& s, const A& a, const S&) { return send_friend_request(s, a.text(0), a.text(1)); }},
      {"respond_friend_request", Task, {{"accountId", Text}, {"requestId", ArgType::I64}, {"accept", ArgType::Boolean}},
       [](AppState& s, const A& a, const S&) { return respond_friend_request(s, a.text(0), a.i64(1), a.boolean(2)); }},
      {"remove_friend", Task, {{"accountId", Text}, {"minecraftUuid", Text}},
       [](AppState& s, const A& a, const S&) { return remove_friend(s, a.text(0), a.text(1)); }},
      {"block_friend", Task, {{"accountId", Text}, {"username", Text}},
       [](AppState& s, const A& a, const S&) { return block_friend(s, a.text(0), a.text(1)); }},
      {"unblock_friend", Task, {{"accountId", Text}, {"minecraftUuid", Text}},
       [](AppState& s, const A& a, const S&) { return unblock_friend(s, a.text(0), a.text(1)); }},
      {"update_friend_presence", Task,
       {{"accountId", Text},
        {"presence", Text},
        {"statusMessage", ArgType::OptionalText},
        {"server", ArgType::OptionalText},
        {"shareServer", ArgType::Boolean}},
       [](AppState& s, const A& a, const S&) {
         return update_friend_presence(s, a.text(0), a.text(1), a.optional_text(2), a.optional_text(3), a.boolean(4));
       }},
      {"delete_social_account", Task, {{"accountId", Text}},
       [](AppState& s, const A& a, const S&) { return delete_social_account(s, a.text(0)); }},
      {"get_active_launcher_count", Task, {},
       [](AppState& s, const A&, const S&) { return get_active_launcher_count(s); }},
  };
}

// lift wraps each typed reader's value in the ArgValue variant and passes the reader's error
// through unchanged.
Result<ArgValue> read_arg(ArgType type, const nlohmann::json& v) {
  auto lift = [](auto r) -> Result<ArgValue> {
    if (!r) return std::unexpected(std::move(r.error()));
    return ArgValue(std::move(*r));
  };
  switch (type) {
    case ArgType::Text:
      return lift(dto_read::text(v));
    case ArgType::OptionalText:
      return lift(dto_read::optional_text(v));
    case ArgType::Boolean:
      return lift(dto_read::boolean(v));
    case ArgType::U32:
      return lift(dto_read::u32(v));
    case ArgType::I64:
      return lift(dto_read::i64(v));
    case ArgType::ProfileObject:
      return lift(read_profile_dto(v));
    case ArgType::SettingsObject:
      return lift(read_settings_dto(v));
  }
  // Reached only when type holds a value outside the listed enumerators.
  return fail("unknown argument type");
}

// The body to run: a test's replacement, else the table's own.
CommandResult run_body(const CommandSpec& spec, AppState& state, const CommandArgs& args,
                       const CommandServices& services) {
  // Overrides are keyed by command name. dispatch_command also skips the open path for an
  // overridden name, so the override receives the call.
  if (auto it = services.body_overrides.find(spec.name); it != services.body_overrides.end())
    return it->second(state, args, services);
  return spec.body(state, args, services);
}

void answer(const shell::Responder& responder, const CommandResult& result) {
  if (result) responder.resolve_text(json_text(*result));
  else responder.reject(error_text(result.error()));
}

// Reads, runs and answers one call. An exception leaves the responder unanswered, which the
// shell turns into its own rejection when the last copy goes.
void run_call(const CommandSpec& spec, AppState& state, const nlohmann::json& args, const shell::Responder& responder,
              const CommandServices& services) {
  try {
    // An argument error rejects the call before any body runs.
    auto read = read_command_args(spec, args);
    if (!read) {
      responder.reject(error_text(read.error()));
      return;
    }
    answer(responder, run_body(spec, state, *read, services));
    // The bootstrap runs on a worker; its answer is queued for the page here.
    if (spec.name == "get_launcher_bootstrap") ORVANE_STARTUP_STAGE("bootstrap-answered");
  } catch (const std::exception&) {
  }
}

// A link or folder command: checks here, the opener on a worker that answers the call.
void run_open_call(const CommandSpec& spec, AppState& state, const nlohmann::json& args,
                   const shell::Responder& responder, const std::shared_ptr<const CommandServices>& services) {
  try {
    auto read = read_command_args(spec, args);
    if (!read) {
      responder.reject(error_text(read.error()));
      return;
    }
    // prepare_open runs on the main thread with access to state. The job then captures only the
    // prepared request, a responder copy and the services, so the worker never touches state.
    auto request = spec.prepare_open(state, *read);
    if (!request) {
      responder.reject(error_text(request.error()));
      return;
    }
    auto job = [request = std::move(*request), responder, services] {
      answer(responder, run_open(request, services->opener));
    };
    // Without a spawn_blocking function the open runs inline on the calling thread.
    if (services->spawn_blocking) services->spawn_blocking(std::move(job));
    else job();
  } catch (const std::exception&) {
  }
}

}  // namespace

std::span<const CommandSpec> command_table() {
  // Built once on first use. The span and the spec pointers handed out by find_command therefore
  // stay valid for the rest of the program.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // A linear scan, so with duplicate names the first row wins.
  for (const auto& spec : command_table())
    if (spec.name == name) return &spec;
  return nullptr;
}

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view detail) {
  // For example, key profileId of delete_profile gives "invalid args `profileId` for command
  // `delete_profile`: " followed by the detail.
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// When args is not an object, every key counts as missing. A command with no arguments then still
// succeeds, and extra keys are ignored. A missing required key gives a nested message such as
// "command delete_profile missing required key profileId" inside argument_error_text.
Result<CommandArgs> read_command_args(const CommandSpec& spec, const nlohmann::json& args) {
  CommandArgs out;
  out.values.reserve(spec.args.size());
  for (const auto& arg : spec.args) {
    const nlohmann::json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(std::string(arg.key));
      if (it != args.end()) value = &*it;
    }
    if (value == nullptr) {
      // An optional text may be left out altogether.
      if (arg.type == ArgType::OptionalText) {
        out.values.emplace_back(std::optional<std::string>());
        continue;
      }
      return fail(argument_error_text(spec.name, arg.key,
                                      fmt::format("command {} missing required key {}", spec.name, arg.key)));
    }
    auto v = read_arg(arg.type, *value);
    if (!v) return fail(argument_error_text(spec.name, arg.key, v.error().message));
    out.values.push_back(std::move(*v));
  }
  return out;
}

std::shared_ptr<const CommandServices> default_command_services() {
  // Built once and shared, so queued task jobs can hold the services by shared_ptr and keep them
  // alive.
  static const std::shared_ptr<const CommandServices> services = [] {
    auto s = std::make_shared<CommandServices>();
    s->opener = platform::system_opener();
    s->spawn_task = [](std::function<void()> job) { tasks::task_pool().post(std::move(job)); };
    s->spawn_blocking = [](std::function<void()> job) { tasks::blocking_pool().post(std::move(job)); };
    return std::shared_ptr<const CommandServices>(std::move(s));
  }();
  return services;
}

// Returns false only for an unknown command name. True means the call was taken and its responder
// will be answered or dropped. state is captured by reference in task jobs, so the AppState must
// outlive them.
bool dispatch_command(AppState& state, const std::string& command, const nlohmann::json& args,
                      shell::Responder responder, std::shared_ptr<const CommandServices> services) {
  shell::expect_main_thread("a page call is dispatched");
  const CommandSpec* spec = find_command(command);
  if (spec == nullptr) return false;
  if (spec->runs_on == RunsOn::MainThread) {
    // The open path is used only when the row has prepare_open and no test override replaces its
    // body.
    if (spec->prepare_open && !services->body_overrides.contains(spec->name))
      run_open_call(*spec, state, args, responder, services);
    else
      run_call(*spec, state, args, responder, *services);
    return true;
  }
  // The task owns the call: a copy of the arguments, the responder and the services. Its copy of
  // the responder may go last, on the worker; the shell's sink hands that release to the main loop.
  services->spawn_task([spec, &state, args, responder, services]() {
    run_call(*spec, state, args, responder, *services);
  });
  return true;
}

bool invoke_handler(AppState& state, const std::string& command, const nlohmann::json& args,
                    shell::Responder responder) {
  // Uses the process-wide default services on every call.
  return dispatch_command(state, command, args, std::move(responder), default_command_services());
}

CommandHandler make_invoke_handler(std::shared_ptr<const CommandServices> services) {
  // Binds one services object into the handler, so every call dispatched through it shares the
  // same opener, spawners and overrides.
  return [services = std::move(services)](AppState& state, const std::string& command, const nlohmann::json& args,
                                          shell::Responder responder) {
    return dispatch_command(state, command, args, std::move(responder), services);
  };
}

shell::InvokeHandler shell_invoke_handler(CommandHandler handler) {
  return [handler = std::move(handler)](shell::StateStore& store, const std::string& command,
                                        const nlohmann::json& args, shell::Responder responder) {
    auto state = store.get<AppState>();
    // Until an AppState is stored, every call is rejected with a fixed message and still counts as
    // handled, so true is returned.
    if (!state) {
      responder.reject("Launcher nie jest jeszcze gotowy");
      return true;
    }
    return handler(*state, command, args, std::move(responder));
  };
}

}  // namespace orvane
