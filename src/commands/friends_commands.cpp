/*
 * Runs the friends and social commands against a friends service: each command obtains a session
 * token for the account through ensure_friends_session, then sends one request through
 * state.friends. Changing calls go through action, which answers JSON null on success; reading
 * calls go through query, which reads the answer body with a record reader and converts it for the
 * page. Session and transport errors are returned unchanged, while an answer that does not fit its
 * record is wrapped under kInvalidAnswer. The active-launcher count needs no session and uses its
 * own connection message.
 */
#include "commands/friends_commands.hpp"

#include <array>

#include <fmt/format.h>

#include "core/json_strict.hpp"
#include "core/text.hpp"
#include "friends/records.hpp"
#include "friends/sessions.hpp"
#include "friends/transport.hpp"
#include "lib/config_store.hpp"
#include "lib/service_contexts.hpp"

namespace orvane {

namespace {

using friends::Body;
using friends::Call;

// A call that changes something on the service: session first, then the request; answers null.
CommandResult action(AppState& state, const std::string& account_id, const std::function<Call()>& build) {
  // build runs only after the session succeeds, so a failed session sends nothing. The token must
  // outlive the request because call.token points into it.
  auto token = friends::ensure_friends_session(state, account_id);
  if (!token) return std::unexpected(token.error());
  Call call = build();
  // Whatever token build set, nullptr in every caller here, is replaced by the session's token.
  call.token = &*token;
  if (auto st = friends::send_friends_request(*state.friends, call); !st) return std::unexpected(st.error());
  return Json(nullptr);
}

// A GET whose answer is a record, read by `reader` and written for the page by `write`. The
// path is built once the session is had.
template <class Reader, class Write>
CommandResult query(AppState& state, const std::string& account_id, const std::function<std::string()>& path,
                    Reader reader, Write write) {
  auto token = friends::ensure_friends_session(state, account_id);
  if (!token) return std::unexpected(token.error());
  // path() is evaluated only once the session is held.
  auto reply = friends::exchange(*state.friends, Call{"GET", path(), &*token, std::nullopt});
  if (!reply) return std::unexpected(reply.error());
  auto body = friends::answer_body(*reply);
  if (!body) return std::unexpected(body.error());
  auto record = reader(*body);
  // A body that arrives but does not fit the record is wrapped under kInvalidAnswer with the
  // reader's error attached, unlike the session and transport errors above, which pass through.
  if (!record) return fail(std::string(friends::kInvalidAnswer), record.error());
  return write(*record);
}

// The username is trimmed before sending, so "  abc " is sent as "abc".
Json username_body(const std::string& username) { return Body{{"username", text::trim(username)}}; }

}  // namespace

CommandResult get_friends(AppState& state, const std::string& account_id) {
  return query(
      state, account_id, [] { return std::string("/v1/friends"); }, friends::read_snapshot,
      [](const friends::FriendsSnapshotDto& s) { return friends::to_page_json(s); });
}

// The query text is trimmed and form-encoded into q; only the users list of the answer reaches the
// page.
CommandResult search_friends(AppState& state, const std::string& account_id, const std::string& query_text) {
  return query(
      state, account_id,
      [&] { return "/v1/users/search?q=" + http::form_encode_component(text::trim(query_text)); },
      friends::read_search_response, [](const friends::SearchResponse& s) { return friends::to_page_json(s.users); });
}

CommandResult send_friend_request(AppState& state, const std::string& account_id, const std::string& username) {
  return action(state, account_id, [&] { return Call{"POST", "/v1/friends/requests", nullptr, username_body(username)}; });
}

// request_id goes into the path as a decimal number: 42 with accept false gives
// /v1/friends/requests/42/decline. The body is an empty object.
CommandResult respond_friend_request(AppState& state, const std::string& account_id, std::int64_t request_id,
                                     bool accept) {
  return action(state, account_id, [&] {
    return Call{"POST", fmt::format("/v1/friends/requests/{}/{}", request_id, accept ? "accept" : "decline"), nullptr,
                Body::object()};
  });
}

// The uuid is percent-encoded as one path segment.
CommandResult remove_friend(AppState& state, const std::string& account_id, const std::string& minecraft_uuid) {
  return action(state, account_id,
                [&] { return Call{"DELETE", "/v1/friends/" + http::percent_encode(minecraft_uuid), nullptr, {}}; });
}

CommandResult block_friend(AppState& state, const std::string& account_id, const std::string& username) {
  return action(state, account_id, [&] { return Call{"POST", "/v1/blocks", nullptr, username_body(username)}; });
}

CommandResult unblock_friend(AppState& state, const std::string& account_id, const std::string& minecraft_uuid) {
  return action(state, account_id,
                [&] { return Call{"DELETE", "/v1/blocks/" + http::percent_encode(minecraft_uuid), nullptr, {}}; });
}

CommandResult update_friend_presence(AppState& state, const std::string& account_id, const std::string& presence,
                                     const std::optional<std::string>& status_message,
                                     const std::optional<std::string>& server, bool share_server) {
  auto token = friends::ensure_friends_session(state, account_id);
  if (!token) return std::unexpected(token.error());
  if (auto st = friends::send_friend_presence(*state.friends, *token, presence, status_message, server, share_server);
      !st)
    return std::unexpected(st.error());
  return Json(nullptr);
}

CommandResult delete_social_account(AppState& state, const std::string& account_id) {
  // The account is resolved first, so an unknown id fails before any session is opened. The local
  // session is forgotten only after the service confirms the deletion, so a failed delete leaves
  // it in place.
  auto account = find_account(state, account_id);
  if (!account) return std::unexpected(account.error());
  auto token = friends::ensure_friends_session(state, account->id);
  if (!token) return std::unexpected(token.error());
  if (auto st = friends::send_friends_request(*state.friends, Call{"DELETE", "/v1/me", &*token, std::nullopt}); !st)
    return std::unexpected(st.error());
  friends::forget_friends_session(*state.friends, account->id);
  return Json(nullptr);
}

// A heartbeat with no token: it identifies the launcher by client.session_id rather than by an
// account, and its answer carries the count.
CommandResult get_active_launcher_count(AppState& state) {
  const FriendsClient& client = *state.friends;
  auto reply = friends::exchange(client, Call{"POST", "/v1/stats/heartbeat", nullptr,
                                              Body{{"sessionId", client.session_id}}});
  constexpr std::string_view kNoAnswer = "Nie można połączyć się z licznikiem aktywnych launcherów";
  // A transport failure is reported under the connection message, with the cause attached.
  if (!reply) return fail(std::string(kNoAnswer), reply.error());
  auto body = friends::answer_body(*reply, kNoAnswer);  // a count that failed to arrive is no answer
  if (!body) return std::unexpected(body.error());
  // The answer must be an object holding activeLaunchers as an unsigned count. Any parse, shape or
  // number error here is wrapped under kInvalidAnswer below.
  auto read = [&]() -> Result<std::uint64_t> {
    auto doc = json::parse(*body);
    if (!doc) return std::unexpected(doc.error());
    static constexpr std::array<std::string_view, 1> kKeys = {"activeLaunchers"};
    auto fields = friends::read_record(*doc, kKeys, "LauncherCountResponse");
    if (!fields) return std::unexpected(fields.error());
    auto f = friends::required_field(*doc, (*fields)[0], kKeys[0]);
    if (!f) return std::unexpected(f.error());
    return json::as_u64(**f);
  };
  auto count = read();
  if (!count) return fail(std::string(friends::kInvalidAnswer), count.error());
  return Json(*count);
}

}  // namespace orvane
