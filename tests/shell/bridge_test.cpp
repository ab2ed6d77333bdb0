/*
 * Unit tests for the shell's page bridge: Z85 encoding, the per-run IPC key, the rendered bridge
 * script, parsing of messages posted by the page, the application-origin check, plugin command
 * names, event and reply scripts, and the Responder that answers each call. One test runs the
 * rendered bridge in a bare JavaScriptCore context with a minimal window stub to see what it
 * defines and whether a later script can replace it. Another reads the front end's source file so
 * that the bridge and the page share one text for unreadable answers.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "shell/bridge.hpp"
#include "shell/ipc.hpp"

namespace orvane::shell {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  // The eight bytes yield ten characters, five for each four-byte group.
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

TEST(IpcKey, IsTwentyCharactersAndFreshEachTime) {
  std::set<std::string> keys;
  // All 20 keys must be distinct, so no key repeats across 20 draws.
  for (int i = 0; i < 20; ++i) {
    auto key = generate_ipc_key();
    EXPECT_EQ(key.size(), 20u);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 20u);
}

TEST(BridgeScript, CarriesTheKeyAndRefusesUnsafeText) {
  // Characters special to HTML, regex or URLs are accepted and appear inside a single-quoted
  // literal with the @KEY@ placeholder gone. A single quote or backslash would end or alter that
  // JavaScript literal, so either one throws. The one-argument calls rely on a default for the
  // second argument.
  auto script = render_bridge_script("abc.-:+=^!/*?&<>()[]", "linux");
  EXPECT_NE(script.find("'abc.-:+=^!/*?&<>()[]'"), std::string::npos);
  EXPECT_EQ(script.find("@KEY@"), std::string::npos);
  EXPECT_THROW(render_bridge_script("ab'c"), std::invalid_argument);
  EXPECT_THROW(render_bridge_script("ab\\c"), std::invalid_argument);
}

// An answer the bridge cannot parse fails with the text the page shows for it (and translates).
TEST(BridgeScript, FailsUnreadableAnswersWithThePagesOwnText) {
  std::ifstream in(std::filesystem::path(ORVANE_UI_SOURCE_DIR) / "src/shell/core.js");
  ASSERT_TRUE(in);
  const std::string core_js{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::smatch m;
  // The capture excludes quotes and backslashes, so the text can be compared with the bridge's own
  // single-quoted constant without unescaping.
  ASSERT_TRUE(std::regex_search(core_js, m, std::regex("export const UNREADABLE_ANSWER_TEXT = '([^'\\\\]+)';")));
  EXPECT_NE(render_bridge_script("K0123456789abcdefghi").find("const unreadable = '" + m[1].str() + "';"),
            std::string::npos) << m[1];
}

// What the bridge script leaves behind in a bare script engine, after `before` has set the scene
// and `after` has had its go at the bridge: `typeof window.__ORVANE__`, and its invoke's type.
std::string bridge_after(const std::string& before, const std::string& after = "") {
  // Each call gets a fresh context, released before returning, so no row sees another row's
  // globals.
  JSCContext* context = jsc_context_new();
  // The stub makes window the global object and its own top, and gives it an orvane message
  // handler whose postMessage resolves. The final expression is the value the evaluation returns.
  const std::string script = "var window = globalThis; window.top = window;"
                             "window.webkit = { messageHandlers: { orvane: { postMessage() { return Promise.resolve(); } } } };" +
                             before + "\n" + render_bridge_script("K0123456789abcdefghi") + "\n" + after +
                             "\n[typeof window.__ORVANE__, typeof (window.__ORVANE__ || {}).invoke].join(' ')";
  JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
  std::string out;
  if (JSCException* e = jsc_context_get_exception(context)) {
    // A thrown script turns into text starting "exception: ", so a table row fails with the
    // engine's message instead of crashing.
    out = std::string("exception: ") + jsc_exception_get_message(e);
  } else {
    char* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  g_object_unref(value);
  g_object_unref(context);
  return out;
}

// Only a top window with the launcher's handler gets the bridge; a frame, a page without the
// handler and a page that defined the name first do not, and nobody replaces it afterwards.
TEST(BridgeScript, DefinesTheBridgeOnlyInTheTopWindowAndOnlyOnce) {
  const struct {
    const char* scene;
    const char* before;
    const char* after;
    const char* left;
  } table[] = {
      {"the top window", "", "", "object function"},
      {"a frame", "window.top = {};", "", "undefined undefined"},
      {"no handler", "window.webkit = undefined;", "", "undefined undefined"},
      {"defined by the page first", "window.__ORVANE__ = 'page';", "", "string undefined"},
      {"replaced later", "", "window.__ORVANE__ = 'page';", "object function"},
      {"invoke replaced later", "", "try { window.__ORVANE__.invoke = 'page'; } catch (e) {}", "object function"},
  };
  for (const auto& row : table) EXPECT_EQ(bridge_after(row.before, row.after), row.left) << row.scene;
}

TEST(IpcMessage, ReadsCallsAndRefusesForeignOnes) {
  const std::string key = "K0123456789abcdefghi";
  // args come back as given; when absent they become an empty object.
  auto ok = parse_ipc_message(R"({"key":"K0123456789abcdefghi","cmd":"get_launcher_bootstrap","args":{"a":1}})", key);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->command, "get_launcher_bootstrap");
  EXPECT_EQ(ok->args, nlohmann::json({{"a", 1}}));
  auto no_args = parse_ipc_message(R"({"key":"K0123456789abcdefghi","cmd":"x"})", key);
  ASSERT_TRUE(no_args);
  EXPECT_TRUE(no_args->args.is_object());

  // A missing key, a key off by one character, a key one character short and a non-string key all
  // get the same message. An empty or non-string cmd, array args, a non-object message and
  // truncated JSON each get their own.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"cmd":"x","args":{}})", "IPC message refused: not from the application page"},
      {R"({"key":"K0123456789abcdefghj","cmd":"x"})", "IPC message refused: not from the application page"},
      {R"({"key":"K0123456789abcdefgh","cmd":"x"})", "IPC message refused: not from the application page"},
      {R"({"key":5,"cmd":"x"})", "IPC message refused: not from the application page"},
      {R"({"key":"K0123456789abcdefghi","cmd":""})", "IPC message refused: no command name"},
      {R"({"key":"K0123456789abcdefghi","cmd":7})", "IPC message refused: no command name"},
      {R"({"key":"K0123456789abcdefghi","cmd":"x","args":[1]})", "IPC message refused: arguments must be an object"},
      {R"([1,2])", "IPC message refused: not a bridge message"},
      {R"({"key":)", "IPC message refused: not a bridge message"},
  };
  for (const auto& [text, message] : refused) {
    auto r = parse_ipc_message(text, key);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

TEST(AppOrigin, OnlyTheApplicationOriginCounts) {
  // Only the exact lower-case scheme and host "localhost" count; any path, query or fragment is
  // allowed, while a host suffix, userinfo, a port or another scheme is refused.
  const std::pair<const char*, bool> table[] = {
      {"orvane://localhost/", true},          {"orvane://localhost", true},
      {"orvane://localhost/index.html?x#y", true}, {"orvane://localhost?x", true},
      {"orvane://localhost.evil/", false},    {"orvane://localhost@evil/", false},
      {"orvane://localhost:8080/", false},     {"orvane://other/", false},
      {"ORVANE://localhost/", false},          {"https://localhost/", false},
      {"about:blank", false},                  {"", false},
      {"http://127.0.0.1:9/", false},
  };
  for (const auto& [uri, expected] : table) EXPECT_EQ(is_app_uri(uri), expected) << uri;
}

TEST(PluginCommand, SplitsPluginAndCommand) {
  // The prefix "plugin:" is case-sensitive, and the text after it splits at "|"; without a bar the
  // command is empty.
  auto p = split_plugin_command("plugin:window|minimize");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->plugin, "window");
  EXPECT_EQ(p->command, "minimize");
  EXPECT_FALSE(split_plugin_command("get_launcher_bootstrap"));
  EXPECT_FALSE(split_plugin_command("Plugin:window|minimize"));
  auto bare = split_plugin_command("plugin:window");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->command, "");
}

TEST(EventScript, OnlyJsonReachesThePage) {
  EXPECT_EQ(render_event_script("orvane://game-exited", "0"),
            R"(window.__ORVANE__ && window.__ORVANE__.__dispatch("orvane://game-exited", 0);)");
  // The event name is JSON-escaped into a string literal, and a payload that is not valid JSON is
  // sent as null.
  EXPECT_EQ(render_event_script("e\");alert(1);//", "1); alert(2"),
            R"(window.__ORVANE__ && window.__ORVANE__.__dispatch("e\");alert(1);//", null);)");
  // Valid payloads are re-serialised, so keys come out sorted ("a" before "b").
  EXPECT_EQ(render_event_script("x", R"({"b":1,"a":"</script>"})"),
            R"(window.__ORVANE__ && window.__ORVANE__.__dispatch("x", {"a":"</script>","b":1});)");
}

// Every answer reaches the page as valid UTF-8, whatever bytes a command put in it.
TEST(ReplyText, TagsAnswersAndReplacesIllFormedBytes) {
  struct Row {
    bool ok;
    std::string answer;
    std::string sent;
  };
  // A success is "orvane:1" followed by the answer's bytes; a failure is "orvane:0" followed by
  // the text as a JSON string with quotes and newline escaped. Each ill-formed byte becomes
  // U+FFFD: "\xff" and the cut-off "\xc3" make two, and the three-byte surrogate makes three.
  const std::vector<Row> rows = {
      {true, R"({"b":1,"a":"zażółć"})", R"(orvane:1{"b":1,"a":"zażółć"})"},
      {true, "\"a\xff\xc3\"", "orvane:1\"a\xef\xbf\xbd\xef\xbf\xbd\""},
      {true, "\"\xed\xa0\x80\"", "orvane:1\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {false, "Nie udało się", R"(orvane:0"Nie udało się")"},
      {false, "plik \xff\"x\"\n", "orvane:0\"plik \xef\xbf\xbd\\\"x\\\"\\n\""},
  };
  for (const auto& row : rows) {
    const std::string sent = render_reply_text(row.ok, row.answer);
    EXPECT_EQ(sent, row.sent) << row.answer;
    EXPECT_TRUE(text::is_valid_utf8(sent)) << row.answer;
  }
}

TEST(ResponderSeam, AnswersOnceAndRejectsWhenDropped) {
  std::vector<Reply> got;
  {
    Responder r([&](Reply reply) { got.push_back(reply); });
    // The copy shares the original's answered state: the copy resolves, the original's later
    // reject is dropped, and only one reply arrives.
    Responder copy = r;
    copy.resolve_text("[1]");
    r.reject("late");
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok);
  EXPECT_EQ(got[0].text, "[1]");

  got.clear();
  { Responder dropped([&](Reply reply) { got.push_back(reply); }, "dropped"); }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].text, "dropped");
  EXPECT_EQ(command_not_found_text("x"), "Command x not found");
}

}  // namespace
}  // namespace orvane::shell
