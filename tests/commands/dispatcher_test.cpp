// The command table: names, where each command runs, argument reading and the answer form.

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"

#include "auth/errors.hpp"
#include "core/tasks.hpp"
#include "fixture.hpp"
#include "shell/host.hpp"

namespace orvane {
namespace {

using testing::Answer;
using testing::DataDir;
using testing::RecordingOpener;
using nlohmann::json;

// One expected row: the command name, where it runs, and its argument keys with their types in
// order.
struct Expected {
  const char* name;
  RunsOn runs_on;
  std::vector<std::pair<const char*, ArgType>> args;
};

// The table as the page knows it, written out independently of the dispatcher's own.
const std::vector<Expected>& expected_table() {
  using T = ArgType;
  // M and K are short names for the two run places, to keep the rows below readable.
  constexpr auto M = RunsOn::MainThread;
  constexpr auto K = RunsOn::Task;
  static const std::vector<Expected> table{
      {"get_launcher_bootstrap", K, {}},
      {"create_profile", M, {{"profile", T::ProfileObject}}},
      {"delete_profile", M, {{"profileId", T::Text}}},
      {"set_active_profile", M, {{"profileId", T::Text}}},
      {"set_active_account", M, {{"accountId", T::Text}}},
      {"save_launcher_settings", M, {{"settings", T::SettingsObject}}},
      {"open_external", M, {{"url", T::Text}}},
      {"open_data_folder", M, {}},
      {"open_logs_folder", M, {}},
      {"open_mods_folder", M, {{"profileId", T::Text}}},
      {"open_shaderpacks_folder", M, {{"profileId", T::Text}}},
      {"toggle_mod", K, {{"modId", T::Text}, {"enabled", T::Boolean}}},
      {"import_user_mod", M, {{"profileId", T::Text}, {"sourcePath", T::Text}}},
      {"remove_user_mod", K, {{"modId", T::Text}}},
      {"activate_modrinth_shader", M, {{"profileId", T::Text}, {"fileName", T::Text}}},
      {"disable_modrinth_shader", M, {{"profileId", T::Text}}},
      {"login_microsoft", K, {}},
      {"refresh_microsoft_account", K, {{"accountId", T::Text}}},
      {"remove_account", K, {{"accountId", T::Text}}},
      {"install_profile", K, {{"profileId", T::Text}}},
      {"launch_profile", K, {{"profileId", T::Text}, {"accountId", T::Text}}},
      {"repair_installation", K, {{"mode", T::Text}, {"profileId", T::Text}, {"backup", T::Boolean}}},
      {"test_java_path", K, {{"javaPath", T::Text}}},
      {"search_modrinth_projects", K,
       {{"profileId", T::Text}, {"projectType", T::Text}, {"query", T::Text}, {"sort", T::Text}, {"offset", T::U32}}},
      {"install_modrinth_project", K,
       {{"profileId", T::Text}, {"projectId", T::Text}, {"slug", T::Text}, {"title", T::Text}, {"projectType", T::Text}}},
      {"get_friends", K, {{"accountId", T::Text}}},
      {"search_friends", K, {{"accountId", T::Text}, {"query", T::Text}}},
      {"send_friend_request", K, {{"accountId", T::Text}, {"username", T::Text}}},
      {"respond_friend_request", K, {{"accountId", T::Text}, {"requestId", T::I64}, {"accept", T::Boolean}}},
      {"remove_friend", K, {{"accountId", T::Text}, {"minecraftUuid", T::Text}}},
      {"block_friend", K, {{"accountId", T::Text}, {"username", T::Text}}},
      {"unblock_friend", K, {{"accountId", T::Text}, {"minecraftUuid", T::Text}}},
      {"update_friend_presence", K,
       {{"accountId", T::Text},
        {"presence", T::Text},
        {"statusMessage", T::OptionalText},
        {"server", T::OptionalText},
        {"shareServer", T::Boolean}}},
      {"delete_social_account", K, {{"accountId", T::Text}}},
      {"get_active_launcher_count", K, {}},
  };
  return table;
}

// A profile object with every field the ProfileDto reader needs, each of an accepted type; tests
// change or drop single fields.
json valid_profile_arg() {
  return {{"id", "nowy"},        {"name", "Nowy"},        {"minecraftVersion", "1.21.11"},
          {"loader", "Fabric"},  {"optimization", "Sodium"}, {"installed", false},
          {"recommended", true}, {"active", false},       {"modCount", 0},
          {"javaVersion", "Java 21"}, {"memoryRecommendationMb", 4096}, {"size", "0 MB"},
          {"lastPlayed", "Nigdy"}, {"description", ""},   {"status", "not-installed"},
          {"accent", "#45d9f2"}};
}

// A settings object with all fifteen fields the SettingsDto reader needs, each of an accepted
// type.
json valid_settings_arg() {
  return {{"language", "Polski"},     {"onGameStart", "minimize"}, {"autoUpdate", true},   {"showSnapshots", false},
          {"reduceMotion", false},    {"autoMemory", true},        {"memoryMb", 6144},     {"jvmPreset", "auto"},
          {"customJvmArgs", ""},      {"managedJava", true},       {"javaPath", ""},       {"gameDirectory", ""},
          {"resolution", "auto"},     {"fullscreen", false},       {"telemetry", false}};
}

// One accepted value per argument type; the negative -5 for I64 shows that type takes signed
// values.
json valid_value(ArgType t) {
  switch (t) {
    case ArgType::Text: return "x";
    case ArgType::OptionalText: return "o";
    case ArgType::Boolean: return true;
    case ArgType::U32: return 7;
    case ArgType::I64: return -5;
    case ArgType::ProfileObject: return valid_profile_arg();
    case ArgType::SettingsObject: return valid_settings_arg();
  }
  // Not reached for the listed types; it only gives the function a return on every path.
  return nullptr;
}

// Builds a row's argument object from valid_value, keyed exactly as the row names them.
json valid_args(const Expected& e) {
  json a = json::object();
  for (auto& [k, t] : e.args) a[k] = valid_value(t);
  return a;
}

// Services whose opener records, whose tasks run on the real task pool, and which can
// replace bodies.
struct Harness {
  // Stands in for the real opener; tests needing blocking behaviour replace services->opener.
  RecordingOpener rec;
  // Counts every job handed to spawn_task, so tests can tell whether a command went to a task.
  std::atomic<int> spawned{0};
  // Passed to every dispatch call; tests replace command bodies through its body_overrides, keyed
  // by command name.
  std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();

  Harness() {
    services->opener = rec.opener();
    // Jobs go to the real task pool, so task commands answer from another thread; the counter is
    // raised before posting, so it is already up when call returns.
    services->spawn_task = [this](std::function<void()> job) {
      ++spawned;
      tasks::task_pool().post(std::move(job));
    };
  }
  // Returns whether the dispatcher recognised the name; the reply comes through the Answer's
  // responder, possibly later from a task.
  bool call(AppState& s, const std::string& name, const json& args, Answer& answer) {
    return dispatch_command(s, name, args, answer.responder(), services);
  }
};

class Dispatcher : public DataDir {};

// Compares the dispatcher's table with the list above row by row: name, run place and every
// argument key and type. Thirteen of the 35 commands run on the main thread.
TEST_F(Dispatcher, TableHoldsTheThirtyFiveCommandsInOrder) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 35u);
  const auto& expected = expected_table();
  int main_count = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(table[i].name, expected[i].name);
    EXPECT_EQ(table[i].runs_on, expected[i].runs_on);
    // ASSERT here so rows of different lengths stop before the inner loop reads past the end of
    // the expected args.
    ASSERT_EQ(table[i].args.size(), expected[i].args.size());
    for (std::size_t k = 0; k < table[i].args.size(); ++k) {
      EXPECT_EQ(table[i].args[k].key, expected[i].args[k].first);
      EXPECT_EQ(table[i].args[k].type, expected[i].args[k].second);
    }
    if (table[i].runs_on == RunsOn::MainThread) ++main_count;
  }
  EXPECT_EQ(main_count, 13);
}

// Every body is replaced by a recorder, so only routing and argument reading are real; each
// recorder notes its thread and how many values it received.
TEST_F(Dispatcher, EveryCommandRunsWhereTheTableSaysWithItsArgumentsRead) {
  Harness h;
  struct Seen {
    std::thread::id thread;
    std::size_t arg_count = 0;
  };
  std::mutex mu;
  std::map<std::string, Seen> seen;
  for (const auto& e : expected_table()) {
    h.services->body_overrides[e.name] = [&, name = std::string(e.name)](AppState&, const CommandArgs& a,
                                                                          const CommandServices&) -> CommandResult {
      // Task bodies write seen from pool threads, so every access to it takes mu.
      std::lock_guard lock(mu);
      seen[name] = Seen{std::this_thread::get_id(), a.values.size()};
      return Json{{"ran", name}};
    };
  }
  const auto me = std::this_thread::get_id();
  for (const auto& e : expected_table()) {
    SCOPED_TRACE(e.name);
    Answer answer;
    const int spawned_before = h.spawned;
    ASSERT_TRUE(h.call(*state_, e.name, valid_args(e), answer));
    // A main-thread command must have answered on this thread before call returns, without
    // spawning. A task command must spawn exactly once and answer from a pool thread.
    if (e.runs_on == RunsOn::MainThread) {
      ASSERT_TRUE(answer.answered()) << "a main-thread command answers before the handler returns";
      EXPECT_EQ(answer.thread, me);
      EXPECT_EQ(h.spawned, spawned_before);
    } else {
      EXPECT_EQ(h.spawned, spawned_before + 1);
      ASSERT_TRUE(answer.wait());
      EXPECT_NE(answer.thread, me);
    }
    ASSERT_TRUE(answer.reply->ok) << answer.reply->text;
    EXPECT_EQ(answer.reply->text, json({{"ran", e.name}}).dump());
    std::lock_guard lock(mu);
    // Each body received one read value per argument in its row.
    EXPECT_EQ(seen[e.name].arg_count, e.args.size());
  }
}

// Names must match exactly: case changes, extra spaces, a trailing newline, camel case, an empty
// name, a plugin-style name and a longer name all go unrecognised. None of them is answered or
// starts a task.
TEST_F(Dispatcher, NamesOutsideTheTableAreLeftToTheShell) {
  Harness h;
  for (const char* name : {"Get_launcher_bootstrap", "GET_LAUNCHER_BOOTSTRAP", "get_launcher_bootstrap ",
                           " get_launcher_bootstrap", "getLauncherBootstrap", "", "plugin:dialog|open",
                           "get_launcher_bootstrap\n", "install_profilex"}) {
    SCOPED_TRACE(name);
    Answer answer;
    auto responder = answer.responder();
    EXPECT_FALSE(dispatch_command(*state_, name, json::object(), responder, h.services));
    EXPECT_FALSE(answer.answered());
    // What the shell then answers.
    responder.reject(shell::command_not_found_text(name));
    // The shell's own text for an unknown name embeds the name unchanged.
    EXPECT_EQ(answer.reply->text, std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(h.spawned, 0);
}

// One refused call: the command, its argument object and the full error text expected.
struct RefusalCase {
  const char* command;
  json args;
  const char* message;  // the whole argument error
};

// Each body only counts its calls, so bodies staying at 0 shows every refusal is made while
// reading arguments, for main-thread and task commands alike.
TEST_F(Dispatcher, ArgumentsOfTheWrongTypeOrRangeAreRefusedBeforeTheBody) {
  Harness h;
  std::atomic<int> bodies{0};
  for (const auto& e : expected_table())
    h.services->body_overrides[e.name] = [&](AppState&, const CommandArgs&, const CommandServices&) -> CommandResult {
      ++bodies;
      return Json(nullptr);
    };
  // Search arguments without offset; search() adds the offset under test, and base_search alone
  // checks the missing-key message.
  const json base_search = {{"profileId", "p"}, {"projectType", "mod"}, {"query", ""}, {"sort", "relevance"}};
  auto search = [&](json offset) {
    json a = base_search;
    a["offset"] = std::move(offset);
    return a;
  };
  auto respond = [](json id) { return json{{"accountId", "a"}, {"requestId", std::move(id)}, {"accept", true}}; };
  // Each message names the key and command, then either the value's kind against the expected type
  // or the missing key. Out-of-range integers such as -1 and 2^32 for u32, or 2^63 for i64, are
  // invalid values rather than invalid types. An array instead of an object, or a key differing in
  // case, reads as a missing key.
  const std::vector<RefusalCase> cases{
      {"search_modrinth_projects", search(-1),
       "invalid args `offset` for command `search_modrinth_projects`: invalid value: integer `-1`, expected u32"},
      {"search_modrinth_projects", search(4294967296ull),
       "invalid args `offset` for command `search_modrinth_projects`: invalid value: integer `4294967296`, expected u32"},
      {"search_modrinth_projects", search(1.5),
       "invalid args `offset` for command `search_modrinth_projects`: invalid type: floating point `1.5`, expected u32"},
      {"search_modrinth_projects", search("3"),
       "invalid args `offset` for command `search_modrinth_projects`: invalid type: string \"3\", expected u32"},
      {"search_modrinth_projects", base_search,
       "invalid args `offset` for command `search_modrinth_projects`: command search_modrinth_projects missing "
       "required key offset"},
      {"respond_friend_request", respond("1"),
       "invalid args `requestId` for command `respond_friend_request`: invalid type: string \"1\", expected i64"},
      {"respond_friend_request", respond(1.5),
       "invalid args `requestId` for command `respond_friend_request`: invalid type: floating point `1.5`, expected i64"},
      {"respond_friend_request", respond(9223372036854775808ull),
       "invalid args `requestId` for command `respond_friend_request`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"respond_friend_request", respond(nullptr),
       "invalid args `requestId` for command `respond_friend_request`: invalid type: null, expected i64"},
      {"set_active_account", json::object(),
       "invalid args `accountId` for command `set_active_account`: command set_active_account missing required key "
       "accountId"},
      {"set_active_account", {{"accountId", nullptr}},
       "invalid args `accountId` for command `set_active_account`: invalid type: null, expected a string"},
      {"set_active_account", {{"AccountId", "a"}},
       "invalid args `accountId` for command `set_active_account`: command set_active_account missing required key "
       "accountId"},
      {"toggle_mod", {{"modId", "m"}, {"enabled", "true"}},
       "invalid args `enabled` for command `toggle_mod`: invalid type: string \"true\", expected a boolean"},
      {"toggle_mod", {{"modId", 5}, {"enabled", 1}},
       "invalid args `modId` for command `toggle_mod`: invalid type: integer `5`, expected a string"},
      {"update_friend_presence",
       {{"accountId", "a"}, {"presence", "online"}, {"statusMessage", 3}, {"shareServer", false}},
       "invalid args `statusMessage` for command `update_friend_presence`: invalid type: integer `3`, expected a "
       "string"},
      {"update_friend_presence", {{"accountId", "a"}, {"presence", "online"}},
       "invalid args `shareServer` for command `update_friend_presence`: command update_friend_presence missing "
       "required key shareServer"},
      {"open_external", json::array({"https://minecraft.net/"}),
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"create_profile", {{"profile", "nowy"}},
       "invalid args `profile` for command `create_profile`: invalid type: string \"nowy\", expected struct "
       "ProfileDto"},
      {"save_launcher_settings", {{"settings", json::array({valid_settings_arg()})}},
       "invalid args `settings` for command `save_launcher_settings`: invalid type: sequence, expected struct "
       "SettingsDto"},
  };
  // wait() is used because some of these commands are tasks whose refusal may arrive from a pool
  // thread.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer answer;
    ASSERT_TRUE(h.call(*state_, c.command, c.args, answer));
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.reply->ok);
    EXPECT_EQ(answer.reply->text, c.message);
  }
  EXPECT_EQ(bodies, 0);
}

// Object arguments are checked field by field, and the first bad field's detail is appended to the
// usual prefix; keys beyond the known fields are ignored.
TEST_F(Dispatcher, ObjectArgumentsNeedEveryKeyWithItsType) {
  Harness h;
  h.services->body_overrides["create_profile"] = [](AppState&, const CommandArgs&, const CommandServices&) -> CommandResult {
    return Json(nullptr);
  };
  // Both object commands share the same body, which returns null.
  h.services->body_overrides["save_launcher_settings"] = h.services->body_overrides["create_profile"];
  struct Case {
    const char* command;
    const char* key;
    json (*form)();
    const char* field;
    json bad;  // null: leave the field out
    const char* detail;
  };
  // memoryMb is read as u32, so -1 and 4294967296 fail. modCount is read as u64, so a fraction or
  // a negative fails, and installed refuses the integer 0 as a boolean.
  const std::vector<Case> cases{
      {"save_launcher_settings", "settings", valid_settings_arg, "telemetry", nullptr, "missing field `telemetry`"},
      {"save_launcher_settings", "settings", valid_settings_arg, "memoryMb", -1,
       "invalid value: integer `-1`, expected u32"},
      {"save_launcher_settings", "settings", valid_settings_arg, "memoryMb", 4294967296ull,
       "invalid value: integer `4294967296`, expected u32"},
      {"save_launcher_settings", "settings", valid_settings_arg, "fullscreen", "no",
       "invalid type: string \"no\", expected a boolean"},
      {"create_profile", "profile", valid_profile_arg, "accent", nullptr, "missing field `accent`"},
      {"create_profile", "profile", valid_profile_arg, "modCount", 1.5,
       "invalid type: floating point `1.5`, expected u64"},
      {"create_profile", "profile", valid_profile_arg, "modCount", -1, "invalid value: integer `-1`, expected u64"},
      {"create_profile", "profile", valid_profile_arg, "installed", 0, "invalid type: integer `0`, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.field);
    json form = c.form();
    if (c.bad.is_null()) form.erase(c.field);
    else form[c.field] = c.bad;
    Answer answer;
    ASSERT_TRUE(h.call(*state_, c.command, json{{c.key, form}}, answer));
    // Both commands run on the main thread, so the refusal is already there with no wait.
    ASSERT_TRUE(answer.answered());
    EXPECT_FALSE(answer.reply->ok);
    EXPECT_EQ(answer.reply->text,
              std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " + c.detail);
  }
  // Extra keys are ignored.
  json form = valid_settings_arg();
  form["unknown"] = 1;
  Answer answer;
  ASSERT_TRUE(h.call(*state_, "save_launcher_settings", json{{"settings", form}, {"other", true}}, answer));
  EXPECT_TRUE(answer.reply->ok) << answer.reply->text;
}

// Accepted values reach the body as sent: i64 values -5 and 2^63−1, optional text absent or null
// read as no value, and u32 offsets 0 and 4294967295.
TEST_F(Dispatcher, AcceptedArgumentsReachTheBodyAsSent) {
  Harness h;
  std::mutex mu;
  std::optional<CommandArgs> got;
  auto record = [&](AppState&, const CommandArgs& a, const CommandServices&) -> CommandResult {
    std::lock_guard lock(mu);
    got = a;
    return Json(nullptr);
  };
  h.services->body_overrides["respond_friend_request"] = record;
  h.services->body_overrides["update_friend_presence"] = record;
  h.services->body_overrides["search_modrinth_projects"] = record;

  // got is cleared under the lock before each call, so a record left by the previous call cannot
  // pass for this one.
  auto run = [&](const char* command, json args) {
    Answer answer;
    {
      std::lock_guard lock(mu);
      got.reset();
    }
    EXPECT_TRUE(h.call(*state_, command, args, answer));
    EXPECT_TRUE(answer.wait());
    EXPECT_TRUE(answer.reply->ok) << answer.reply->text;
    // Each recorder returns Json(nullptr), which the page receives as the text null.
    EXPECT_EQ(answer.reply->text, "null");
    std::lock_guard lock(mu);
    return *got;
  };

  auto a = run("respond_friend_request", {{"accountId", "acc"}, {"requestId", -5}, {"accept", false}});
  // CommandArgs is read by position in the table row, not by key: 0 is accountId, 1 requestId, 2
  // accept.
  EXPECT_EQ(a.text(0), "acc");
  EXPECT_EQ(a.i64(1), -5);
  EXPECT_FALSE(a.boolean(2));

  a = run("respond_friend_request",
          {{"accountId", "acc"}, {"requestId", 9223372036854775807ll}, {"accept", true}, {"extra", "ignored"}});
  EXPECT_EQ(a.i64(1), 9223372036854775807ll);

  a = run("update_friend_presence", {{"accountId", "acc"}, {"presence", "online"}, {"shareServer", true}});
  // Positions 2 and 3 are statusMessage and server; both optional keys may be left out.
  EXPECT_FALSE(a.optional_text(2).has_value());
  EXPECT_FALSE(a.optional_text(3).has_value());

  a = run("update_friend_presence",
          {{"accountId", "acc"}, {"presence", "online"}, {"statusMessage", nullptr}, {"server", "mc.example"},
           {"shareServer", true}});
  EXPECT_FALSE(a.optional_text(2).has_value());
  EXPECT_EQ(a.optional_text(3), std::optional<std::string>("mc.example"));

  for (std::uint64_t offset : {0ull, 4294967295ull}) {
    a = run("search_modrinth_projects", {{"profileId", "p"}, {"projectType", "mod"}, {"query", "sodium"},
                                         {"sort", "downloads"}, {"offset", offset}});
    EXPECT_EQ(a.u32(4), offset);
  }
}

// A refused call, an unknown id or an account the launcher does not hold leaves the config file
// byte for byte unchanged; only a valid id is written through to disk.
TEST_F(Dispatcher, MissingAccountIdLeavesLauncherJsonUnchanged) {
  auto c = default_launcher_config();
  c.accounts.push_back(testing::sample_account("acc-1"));
  make_state(c);
  const std::string before = read_text(paths_.config_file);
  Harness h;
  Answer answer;
  ASSERT_TRUE(h.call(*state_, "set_active_account", json::object(), answer));
  ASSERT_TRUE(answer.answered());
  EXPECT_FALSE(answer.reply->ok);
  EXPECT_EQ(read_text(paths_.config_file), before);
  // The in-memory config keeps no active account either.
  EXPECT_FALSE(live().active_account_id.has_value());

  Answer ok;
  ASSERT_TRUE(h.call(*state_, "set_active_account", json{{"accountId", "acc-1"}}, ok));
  EXPECT_TRUE(ok.reply->ok);
  EXPECT_EQ(ok.reply->text, "null");
  EXPECT_EQ(on_disk().active_account_id, std::optional<std::string>("acc-1"));

  Answer unknown;
  // The account lookup is case-sensitive, so ACC-1 does not find acc-1 and the stored choice
  // stays.
  ASSERT_TRUE(h.call(*state_, "set_active_account", json{{"accountId", "ACC-1"}}, unknown));
  EXPECT_EQ(unknown.reply->text, "Nie znaleziono wybranego konta");
  EXPECT_EQ(on_disk().active_account_id, std::optional<std::string>("acc-1"));

  // Removing or refreshing an account the launcher does not hold touches nothing.
  const std::string kept = read_text(paths_.config_file);
  // For both task commands, a case change, an empty id, a trailing space and a path-like id all
  // fail the lookup with the same sentence.
  for (const char* command : {"remove_account", "refresh_microsoft_account"})
    for (const char* id : {"ACC-1", "", "acc-1 ", "../acc-1"}) {
      SCOPED_TRACE(std::string(command) + " " + id);
      Answer refused;
      ASSERT_TRUE(h.call(*state_, command, json{{"accountId", id}}, refused));
      ASSERT_TRUE(refused.wait());
      EXPECT_FALSE(refused.reply->ok);
      EXPECT_EQ(refused.reply->text, "Nie znaleziono wybranego konta");
    }
  EXPECT_EQ(read_text(paths_.config_file), kept);
}

// The body returns an outer sentence wrapping an inner Error, and only the outer sentence becomes
// the reply text.
TEST_F(Dispatcher, OnlyTheOutermostSentenceOfAFailureReachesThePage) {
  Harness h;
  h.services->body_overrides["install_profile"] = [](AppState&, const CommandArgs&, const CommandServices&) -> CommandResult {
    return fail("Nie można zapisać /x/launcher.json.tmp", Error("Permission denied"));
  };
  Answer answer;
  ASSERT_TRUE(h.call(*state_, "install_profile", json{{"profileId", "p"}}, answer));
  ASSERT_TRUE(answer.wait());
  EXPECT_FALSE(answer.reply->ok);
  EXPECT_EQ(answer.reply->text, "Nie można zapisać /x/launcher.json.tmp");
}

// Two identical task calls each start a task of their own; both bodies must be running at once
// before either is released.
TEST_F(Dispatcher, RepeatedTaskCallsEachStartTheirOwnTask) {
  Harness h;
  std::atomic<int> running{0};
  std::atomic<bool> release{false};
  h.services->body_overrides["install_profile"] = [&](AppState&, const CommandArgs&, const CommandServices&) -> CommandResult {
    ++running;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Json(nullptr);
  };
  Answer first, second;
  ASSERT_TRUE(h.call(*state_, "install_profile", json{{"profileId", "p"}}, first));
  ASSERT_TRUE(h.call(*state_, "install_profile", json{{"profileId", "p"}}, second));
  EXPECT_EQ(h.spawned, 2);
  // Polls for up to about two seconds so a slow pool has time to start both bodies.
  for (int i = 0; i < 2000 && running < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(running, 2) << "the second call is neither merged nor refused";
  // The first body is still held, so no answer exists yet.
  EXPECT_FALSE(first.answered());
  release = true;
  ASSERT_TRUE(first.wait());
  ASSERT_TRUE(second.wait());
  EXPECT_TRUE(first.reply->ok);
  EXPECT_TRUE(second.reply->ok);
}

// A slow opener (xdg-open waiting for a browser) never holds the main thread: the checks
// answer at once, the opener answers from a worker, and other commands answer meanwhile.
TEST_F(Dispatcher, LinkAndFolderCommandsWaitForTheOpenerOnAWorker) {
  Harness h;
  std::atomic<bool> release{false};
  std::atomic<int> blocking{0};
  auto opened = std::make_shared<std::vector<std::string>>();
  std::mutex mu;
  // The opener records each target, blocks until release, and fails only for a target ending in
  // logs, so the logs-folder failure path can be checked.
  h.services->opener = [&](const std::string& target) -> Status {
    {
      std::lock_guard lock(mu);
      opened->push_back(target);
    }
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (target.ends_with("logs")) return fail("xdg-open exited with status 4");
    return {};
  };
  // Opener jobs go to the blocking pool and are counted apart from spawned tasks.
  h.services->spawn_blocking = [&](std::function<void()> job) {
    ++blocking;
    tasks::blocking_pool().post(std::move(job));
  };
  const auto me = std::this_thread::get_id();

  Answer link, logs, boot, refused;
  // The host is sent in upper case; the opener later records it in lower case.
  ASSERT_TRUE(h.call(*state_, "open_external", json{{"url", "https://MINECRAFT.net/x"}}, link));
  ASSERT_TRUE(h.call(*state_, "open_logs_folder", json::object(), logs));
  EXPECT_FALSE(link.answered());
  EXPECT_FALSE(logs.answered());
  ASSERT_TRUE(h.call(*state_, "get_launcher_bootstrap", json::object(), boot));
  ASSERT_TRUE(boot.wait()) << "another command answers while the opener still waits";
  EXPECT_TRUE(boot.reply->ok);
  // A refusal is decided on the main thread and never reaches a worker.
  ASSERT_TRUE(h.call(*state_, "open_external", json{{"url", "http://minecraft.net/"}}, refused));
  ASSERT_TRUE(refused.answered());
  EXPECT_EQ(refused.reply->text, "Launcher otwiera wyłącznie bezpieczne adresy HTTPS");
  // Two blocking jobs, one each for the link and the logs folder.
  EXPECT_EQ(blocking, 2);

  release = true;
  ASSERT_TRUE(link.wait());
  ASSERT_TRUE(logs.wait());
  EXPECT_NE(link.thread, me);
  EXPECT_EQ(link.reply->text, "null");
  EXPECT_FALSE(logs.reply->ok);
  // The opener's own failure text is replaced by a fixed sentence about the logs folder.
  EXPECT_EQ(logs.reply->text, "Nie udało się otworzyć katalogu logów");
  std::lock_guard lock(mu);
  // Compared as a set because the two workers may reach the opener in either order.
  EXPECT_EQ(std::set<std::string>(opened->begin(), opened->end()),
            (std::set<std::string>{"https://minecraft.net/x", paths_.logs_dir.string()}));
}

// A body that throws still produces a failure reply rather than leaving the caller waiting; only
// non-empty text is required.
TEST_F(Dispatcher, ATaskThatDiesStillAnswersThePage) {
  Harness h;
  h.services->body_overrides["get_friends"] = [](AppState&, const CommandArgs&, const CommandServices&) -> CommandResult {
    throw std::runtime_error("boom");
  };
  Answer answer;
  ASSERT_TRUE(h.call(*state_, "get_friends", json{{"accountId", "a"}}, answer));
  ASSERT_TRUE(answer.wait());
  EXPECT_FALSE(answer.reply->ok);
  EXPECT_FALSE(answer.reply->text.empty());
}

// The shell handler checks the state store before anything else. With no state yet, every name,
// known or not, gets the not-ready refusal, and the wrapped function is never called.
TEST_F(Dispatcher, CallsBeforeTheSetUpEndAreRefusedWithoutReachingACommand) {
  int reached = 0;
  auto handler = shell_invoke_handler([&](AppState&, const std::string&, const json&, shell::Responder) {
    ++reached;
    return true;
  });
  shell::StateStore empty;
  for (const char* name : {"get_launcher_bootstrap", "delete_profile", "nope"}) {
    SCOPED_TRACE(name);
    Answer answer;
    // The handler returns true even for an unknown name, because the refusal counts as its answer.
    EXPECT_TRUE(handler(empty, name, json{{"profileId", "fabric-1-21-11"}}, answer.responder()));
    ASSERT_TRUE(answer.answered());
    EXPECT_FALSE(answer.reply->ok);
    EXPECT_EQ(answer.reply->text, "Launcher nie jest jeszcze gotowy");
  }
  EXPECT_EQ(reached, 0);
}

TEST_F(Dispatcher, ProductionHandlerRoutesToTheSameTable) {
  // The handler the shell registers: a name outside the table is not handled; a local command
  // answers on this thread.
  Answer unknown;
  auto keep = unknown.responder();
  // Like dispatch_command, the production handler leaves an unknown name unanswered for the shell
  // to handle.
  EXPECT_FALSE(invoke_handler(*state_, "nope", json::object(), keep));
  EXPECT_FALSE(unknown.answered());

  Answer boot;
  // set_active_profile runs on the main thread, so its null reply is already there when the call
  // returns.
  ASSERT_TRUE(invoke_handler(*state_, "set_active_profile", json{{"profileId", "fabric-1-21-11"}}, boot.responder()));
  ASSERT_TRUE(boot.answered());
  EXPECT_EQ(boot.reply->text, "null");

  // Built from the default services with no body overrides, so the real login body runs in a task.
  auto handler = make_invoke_handler(default_command_services());
  Answer task;
  ASSERT_TRUE(handler(*state_, "login_microsoft", json::object(), task.responder()));
  ASSERT_TRUE(task.wait());
  // This state has no sign-in context: the real body says so.
  EXPECT_EQ(task.reply->text, auth::kNotConfiguredText);
}

}  // namespace
}  // namespace orvane
