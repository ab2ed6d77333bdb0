#pragma once
// Calls to the friends service: one shared client, compact JSON bodies with sorted members,
// a bearer token on the calls that need one, and the service's refusals worded as
// "{sentence} (HTTP {status})".

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/http.hpp"
#include "core/result.hpp"
#include "core/secret.hpp"
#include "lib/service_contexts.hpp"

namespace orvane::friends {

inline constexpr std::string_view kCannotConnect = "Nie można połączyć się z usługą znajomych";
inline constexpr std::string_view kInvalidAnswer = "Usługa znajomych zwróciła nieprawidłową odpowiedź";

// A body is a JSON object; nlohmann::json keeps its members sorted by name, so it goes out in
// ascending byte order of the names.
using Body = nlohmann::json;

struct Call {
  std::string method;
  std::string path;                  // begins with "/v1/"; appended to base_url as it is
  const SecretText* token = nullptr;  // sent as a bearer token when set
  std::optional<Body> body;
};

http::Request build_friends_request(const FriendsClient& client, const Call& call);

// What came back: nullopt when no answer head arrived. `body_read` is false when the head
// arrived but the body broke off; `cut` then holds the client's error.
struct Reply {
  long status = 0;
  std::string body;
  bool body_read = true;
  std::optional<Error> cut;
  bool ok() const { return status >= 200 && status < 300; }
};
// Sends the call; a failure carries the client's error and means that no answer arrived.
Result<Reply> exchange(const FriendsClient& client, const Call& call);

// A call whose answer carries no data: any 2xx status is success, the body is not looked at.
Status send_friends_request(const FriendsClient& client, const Call& call);

// The refusal of an answer outside 2xx.
Error read_friends_error(const Reply& reply);

// The body of a 2xx answer, for a record reader; a refusal fails, and a body that failed to
// arrive is no answer (`no_answer`, the call's own sentence for it).
Result<std::string_view> answer_body(const Reply& reply, std::string_view no_answer = kCannotConnect);

}  // namespace orvane::friends
