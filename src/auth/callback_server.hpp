#pragma once
// The loopback listener of one browser sign-in: waits for the redirect from the authorize page,
// answers the browser with a small page, then exchanges the code and walks the Xbox chain.
// It runs on a thread of its own; cancelling its token closes the listener and any connection.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "auth/xbox_chain.hpp"
#include "core/http.hpp"
#include "core/net.hpp"
#include "core/secret.hpp"
#include "core/tasks.hpp"

namespace orvane::auth {

struct CallbackQuery {
  SecretText state;
  std::optional<SecretText> code;
  std::optional<std::string> error;
};

// The head of a redirect request (the buffer as read) to its query, or nullopt when unusable.
std::optional<CallbackQuery> parse_callback_request(std::string_view buffer, std::string_view expected_host);

// Equal length, then every byte compared whatever differs first.
bool states_equal(std::string_view a, std::string_view b);

enum class CallbackPage { InvalidRequest, Cancelled, Received };
const std::string& callback_page(CallbackPage page);
// Status line, the eight headers, blank line, body.
std::string callback_response(int status, std::string_view body);
std::expected<void, net::IoError> write_callback_response(const net::Socket& connection, int status,
                                                          std::string_view body, net::Deadline deadline,
                                                          const tasks::CancelToken& cancel);

struct CallbackSuccess {
  MinecraftSignIn sign_in;
  SecretText refresh_token;
};
using CallbackResult = AuthResult<CallbackSuccess>;

struct CallbackParams {
  net::Listener listener;
  SecretText state;
  std::string client_id;
  std::string redirect_uri;
  SecretText code_verifier;
  std::chrono::seconds lifetime{300};
  http::HttpClient http;
  std::uint16_t port = 0;
  std::chrono::milliseconds read_limit{5000};  // per connection, from its acceptance
};

// nullopt when cancelled (the caller reads that as an aborted task).
std::optional<CallbackResult> run_login_callback_server(CallbackParams params, const tasks::CancelToken& cancel);

// A callback task on its own thread. Dropping the handle cancels the task; the thread ends on
// its own (it owns everything it uses).
struct CallbackTask {
  std::shared_ptr<tasks::CancelToken> cancel;
  tasks::Future<CallbackResult> result;  // Died when cancelled

  void abort() const {
    if (cancel) cancel->cancel();
  }
};
CallbackTask spawn_login_callback_server(CallbackParams params);

}  // namespace orvane::auth
