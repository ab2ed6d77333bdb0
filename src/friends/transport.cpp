/*
 * Turns a Call into an HTTP request for the friends service, sends it, and wipes every header
 * value and the body once the send returns. The Reply records the status, and whether the body
 * arrived, so that answer_body and read_friends_error can tell a refusal from a broken answer.
 * Only the "error" code of a refused answer is read, and it is mapped to a fixed sentence.
 */
#include "friends/transport.hpp"

#include <fmt/format.h>

#include "core/json_strict.hpp"

namespace orvane::friends {

http::Request build_friends_request(const FriendsClient& client, const Call& call) {
  http::Request req;
  req.method = call.method;
  // The path is appended as given, with no separator added or checked.
  req.url = client.base_url + call.path;
  if (call.token != nullptr) req.headers.push_back({"Authorization", "Bearer " + call.token->reveal()});
  if (call.body) {
    req.headers.push_back({"Content-Type", "application/json"});
    // The body is dumped in compact form without ASCII escaping. Invalid UTF-8 in a string is
    // replaced instead of making nlohmann throw.
    req.body = call.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return req;
}

Result<Reply> exchange(const FriendsClient& client, const Call& call) {
  http::Request req = build_friends_request(client, call);
  auto res = http::send(client.http, req);
  // The request may hold a token (bearer header or sign-in body): do not leave it in freed memory.
  for (auto& h : req.headers) wipe_string(h.value);
  if (req.body) wipe_string(*req.body);
  if (res) return Reply{res->status, std::move(res->body), true, std::nullopt};
  const http::Failure& f = res.error();
  // The head arrived, then the body broke off: the status still counts.
  if (f.kind == http::FailureKind::broken_body && f.status > 0) return Reply{f.status, {}, false, f.to_error()};
  return fail(std::string(kCannotConnect), f.to_error());
}

Status send_friends_request(const FriendsClient& client, const Call& call) {
  auto reply = exchange(client, call);
  if (!reply) return std::unexpected(reply.error());
  if (reply->ok()) return {};
  return std::unexpected(read_friends_error(*reply));
}

Error read_friends_error(const Reply& reply) {
  std::string_view sentence = "Usługa znajomych odrzuciła żądanie";
  // A body that broke off, is not a JSON object, or has no string "error" keeps the default
  // sentence.
  if (reply.body_read) {
    if (auto doc = json::parse(reply.body); doc && doc->type == json::Type::Object) {
      const json::Value* code = doc->find("error");
      if (code != nullptr && code->type == json::Type::String) {
        static constexpr std::pair<std::string_view, std::string_view> kSentences[] = {
            {"rate_limited", "Wykonujesz operacje zbyt szybko"},
            {"invalid_token", "Sesja znajomych wygasła"},
            {"user_not_found", "Nie znaleziono gracza ORVANE o tej nazwie"},
            {"already_friends", "Ten gracz jest już na liście znajomych"},
            {"request_not_found", "Zaproszenie już nie istnieje"},
            {"friendship_blocked", "Nie można wykonać tej operacji z powodu blokady"},
            {"cannot_friend_self", "Nie możesz dodać samego siebie"},
        };
        // Example: {"error":"rate_limited"} with status 429 gives the rate-limit sentence followed
        // by " (HTTP 429)". An unknown code keeps the default sentence.
        for (const auto& [word, text] : kSentences)
          if (code->text == word) sentence = text;
      }
    }
  }
  return Error(fmt::format("{} (HTTP {})", sentence, reply.status));
}

Result<std::string_view> answer_body(const Reply& reply, std::string_view no_answer) {
  // The status is checked first, so a refused answer is reported as a refusal even when its body
  // broke off.
  if (!reply.ok()) return std::unexpected(read_friends_error(reply));
  if (!reply.body_read) {
    if (reply.cut) return fail(std::string(no_answer), *reply.cut);
    return fail(std::string(no_answer));
  }
  return std::string_view(reply.body);
}

}  // namespace orvane::friends
