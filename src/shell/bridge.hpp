#pragma once
// The page bridge without GTK: the IPC key, the page-side script rendered with it, reading one
// page message, and the origin rule for navigation and IPC.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace orvane::shell {

// Z85 (ZeroMQ) text of bytes whose count is a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);
// 16 bytes from the system's random source as 20 Z85 characters.
std::string generate_ipc_key();

// What begins every answer the shell sends back to a page call (as the reply's error text),
// so the bridge tells answers from WebKit's own failures of a call. Not a secret.
inline constexpr std::string_view kReplyTag = "orvane:";

// The page's background colour (the style sheet's --bg), painted by the window before the page.
inline constexpr std::string_view kPageBackground = "#10141a";

// The script injected at document start into the top frame of the application page only.
std::string render_bridge_script(std::string_view ipc_key, std::string_view platform = "linux");

struct IpcCall {
  std::string command;
  nlohmann::json args;  // always an object
};

// Reads one bridge message ({"key","cmd","args"} as JSON text); refuses a missing or wrong key.
Result<IpcCall> parse_ipc_message(std::string_view text, std::string_view ipc_key);

// True for addresses inside orvane://localhost/ (exact scheme and host, no user or port).
bool is_app_uri(std::string_view uri);

struct PluginCall {
  std::string plugin;
  std::string command;
};
// "plugin:window|minimize" → {window, minimize}; nothing for a launcher command.
std::optional<PluginCall> split_plugin_command(std::string_view command);

// The text one answer travels as: the tag, then 1 and the answer's JSON, or 0 and the error as a
// JSON string. Always valid UTF-8 (ill-formed bytes become U+FFFD), which the page can read.
std::string render_reply_text(bool ok, std::string_view text);

// The event delivery script for the page (name and payload already JSON).
std::string render_event_script(std::string_view event, std::string_view payload_json);

}  // namespace orvane::shell
