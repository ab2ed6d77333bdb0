/*
 * Builds the page side of the IPC bridge and reads what comes back from it. A random 16-byte key
 * is Z85-encoded and written into the bridge script template, which the page uses to post
 * messages. parse_ipc_message accepts a message only when that key matches. The shell's answers
 * come back as a tagged text from render_reply_text, which the script splits again by tag and
 * status digit. Native events reach the page as a script from render_event_script that calls the
 * bridge's frozen __dispatch.
 */
#include "shell/bridge.hpp"

#include <stdexcept>

#include "core/text.hpp"

namespace orvane::shell {
namespace {

// The Z85 alphabet of 85 characters; z85_encode picks each output character by a base-85 digit
// used as an index into it.
constexpr std::string_view kZ85 =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Scans every byte whatever the first mismatch, so the time taken depends only on the length; a
// length mismatch answers false at once.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// render_bridge_script fills the @…@ placeholders. The script does nothing outside the top frame,
// without the orvane handler, or when __ORVANE__ already exists. A reply is read as the tag, then
// '1' or '0' at index tag.length, then JSON from tag.length + 1.
constexpr std::string_view kBridgeTemplate = R"JS((() => {
  'use strict';
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.orvane;
  if (!handler || typeof window.__ORVANE__ !== 'undefined') return;
  const post = handler.postMessage.bind(handler);
  const key = '@KEY@';
  const tag = '@TAG@';
  const unreadable = '@UNREADABLE@';
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map();
  function invoke(command, args) {
    let message;
    try {
      message = stringify({ key, cmd: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    // The shell answers through the reply's error text, behind its tag; anything else is
    // WebKit's own failure of the call.
    return post(message).then(() => { throw 'IPC reply without an answer'; }, (e) => {
      const text = String(e && e.message !== undefined ? e.message : e);
      if (text.slice(0, tag.length) !== tag) throw e;
      let value;
      try {
        value = parse(text.slice(tag.length + 1));
      } catch (_) {
        throw unreadable;  // a failure with a text, as every other failure of a call
      }
      if (text[tag.length] === '1') return value;
      throw value;
    });
  }
  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return () => { const set = listeners.get(name); if (set) set.delete(handler); };
  }
  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try { handler({ event, payload }); } catch (e) { console.error(e); }
    }
  }
  Object.defineProperty(window, '__ORVANE__', {
    value: Object.freeze({ invoke, listen, __dispatch: dispatch, platform: '@PLATFORM@' }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

// The search resumes past the inserted text, so a replacement that contains `from` is not replaced
// again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// Each 4 bytes form one big-endian 32-bit value, written as 5 base-85 digits with the most
// significant first. Since 85^5 exceeds 2^32, five digits always suffice. For example, bytes
// 0,0,0,1 give v = 1 and the digits 0,0,0,0,1, so the output is "00001".
std::string z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) throw std::invalid_argument("z85: length must be a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                      (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
    char block[5];
    for (int k = 4; k >= 0; --k) {
      block[k] = kZ85[v % 85];
      v /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

// 16 bytes become 4 blocks of 5, a 20-character key; a failed random fill throws rather than
// giving a weak key.
std::string generate_ipc_key() {
  std::uint8_t bytes[16];
  if (!text::fill_random(bytes, sizeof bytes)) throw std::runtime_error("getrandom failed");
  return z85_encode(bytes);
}

// The key and platform land inside single-quoted script strings, so a quote, backslash or line
// break in them would end the string early; such input throws.
std::string render_bridge_script(std::string_view ipc_key, std::string_view platform) {
  // The key and platform are our own Z85 and word texts; neither can hold a quote or backslash.
  for (char c : std::string(ipc_key) + std::string(platform))
    if (c == '\'' || c == '\\' || c == '\n' || c == '\r') throw std::invalid_argument("bridge: unsafe key text");
  std::string s(kBridgeTemplate);
  replace_all(s, "@KEY@", ipc_key);
  replace_all(s, "@PLATFORM@", platform);
  replace_all(s, "@TAG@", kReplyTag);
  // ui/src/shell/core.js's UNREADABLE_ANSWER_TEXT, which the build takes only without quotes or
  // backslashes.
  replace_all(s, "@UNREADABLE@", ORVANE_UNREADABLE_ANSWER_TEXT);
  return s;
}

// Parsing does not throw: malformed JSON comes back discarded. The checks run in order: an object,
// then a matching key, then a non-empty string cmd, then args. Absent or null args become {}, an
// object is moved in, and any other type refuses the message.
Result<IpcCall> parse_ipc_message(std::string_view text, std::string_view ipc_key) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("IPC message refused: not a bridge message");
  auto key = doc.find("key");
  if (key == doc.end() || !key->is_string() || !constant_time_equal(key->get_ref<const std::string&>(), ipc_key))
    return fail("IPC message refused: not from the application page");
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return fail("IPC message refused: no command name");
  IpcCall call;
  call.command = cmd->get<std::string>();
  auto args = doc.find("args");
  if (args == doc.end() || args->is_null()) call.args = nlohmann::json::object();
  else if (args->is_object()) call.args = std::move(*args);
  else return fail("IPC message refused: arguments must be an object");
  return call;
}

bool is_app_uri(std::string_view uri) {
  constexpr std::string_view origin = "orvane://localhost";
  if (uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// Only the first '|' splits the name. "plugin:app" with no bar gives {app, ""}, and "plugin:a|b|c"
// gives {a, "b|c"}.
std::optional<PluginCall> split_plugin_command(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (command.substr(0, prefix.size()) != prefix) return std::nullopt;
  auto rest = command.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCall{std::string(rest), ""};
  return PluginCall{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

// A success answer is appended as given, since it is already JSON text, while an error is quoted
// as a JSON string. ok = false with "boom" gives orvane:0"boom".
std::string render_reply_text(bool ok, std::string_view answer) {
  std::string out(kReplyTag);
  out += ok ? '1' : '0';
  if (ok) out += text::decode_utf8_lossy(answer);
  else out += nlohmann::json(text::decode_utf8_lossy(answer)).dump();
  return out;
}

// Event "ready" with payload "{}" gives: window.__ORVANE__ &&
// window.__ORVANE__.__dispatch("ready", {});
std::string render_event_script(std::string_view event, std::string_view payload_json) {
  // Both go through the JSON writer again, so nothing but a JSON value reaches the script.
  constexpr auto replace = nlohmann::json::error_handler_t::replace;
  nlohmann::json name = std::string(event);
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  // A payload that is not valid JSON is delivered as null rather than dropped.
  if (payload.is_discarded()) payload = nullptr;
  return "window.__ORVANE__ && window.__ORVANE__.__dispatch(" + name.dump(-1, ' ', false, replace) + ", " +
         payload.dump(-1, ' ', false, replace) + ");";
}

}  // namespace orvane::shell
