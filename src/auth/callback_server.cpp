/*
 * Serves the one redirect of a browser sign-in on a loopback listener and turns it into a
 * Minecraft sign-in. run_login_callback_server accepts connections until one carries a matching
 * state. Each head passes through read_request, parse_callback_request and states_equal, and the
 * browser gets a fixed page through write_callback_response. The code is then exchanged for tokens
 * and passed to sign_in_with_xbox. spawn_login_callback_server runs this on a detached thread that
 * shares a cancel token and a promise with the returned task.
 */
#include "auth/callback_server.hpp"

#include <thread>

#include <fmt/format.h>

#include "auth/token_requests.hpp"
#include "core/text.hpp"
#include "core/url.hpp"

namespace orvane::auth {

namespace {

constexpr std::size_t kBlock = 1024;
// The number of bytes a request head may take, counted over everything read, not only up to the
// blank line.
constexpr std::size_t kHeadLimit = 16384;
// The number of connections served before the attempt fails with InvalidCallback, so unmatched
// requests cannot keep it waiting until the deadline.
constexpr int kMaxConnections = 32;

std::string page(std::string_view heading, std::string_view paragraph, std::string_view extra_style) {
  // Literal braces of the style sheet are doubled for fmt. extra_style goes at the end of the
  // style element, and heading and paragraph are inserted as given.
  return fmt::format(
      "<!doctype html><meta charset=\"utf-8\"><title>ORVANE CLIENT</title><style>body{{font:16px system-ui;"
      "background:#141414;color:#eee;display:grid;place-items:center;height:100vh;margin:0}}main{{max-width:32rem;"
      "padding:2rem;text-align:center}}{}</style><main><h1>{}</h1><p>{}</p></main>",
      extra_style, heading, paragraph);
}

// Code points of valid UTF-8, for splitting at Unicode white space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (n) {
    case 1: return b(0);
    // The masks drop the length prefix and the continuation markers: bytes C3 A9 give ((0x03) <<
    // 6) | 0x29 = 0xE9.
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    // At least one byte is consumed per step, so the loop always advances, even where the length
    // function answers zero.
    std::size_t n = std::max<std::size_t>(1, text::utf8_sequence_length(s, i));
    bool ws = text::is_white_space(decode_at(s, i, n));
    // start is npos between words. Runs of white space collapse, so "GET  /  HTTP/1.1" gives three
    // words.
    if (ws && start != std::string_view::npos) {
      words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!ws && start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

enum class ReadOutcome { Usable, Unusable, Cancelled };

// Reads one request head into `buffer` (bounded by the deadline).
ReadOutcome read_request(const net::Socket& conn, std::string& buffer, net::Deadline deadline,
                         const tasks::CancelToken& cancel) {
  buffer.clear();
  buffer.reserve(kBlock);
  char block[kBlock];
  for (;;) {
    auto n = net::read_some(conn, block, sizeof block, deadline, cancel);
    if (!n) return n.error() == net::IoError::Cancelled ? ReadOutcome::Cancelled : ReadOutcome::Unusable;
    // A peer that closes before the blank line leaves an unusable head.
    if (*n == 0) return ReadOutcome::Unusable;
    buffer.append(block, *n);
    // The whole buffer is searched each time because the terminator may straddle two blocks. A
    // head that is found but whose data went past the limit, or that is not valid UTF-8, is
    // refused.
    if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) {
      if (buffer.size() > kHeadLimit) return ReadOutcome::Unusable;
      return text::is_valid_utf8(buffer) ? ReadOutcome::Usable : ReadOutcome::Unusable;
    }
    if (buffer.size() >= kHeadLimit) return ReadOutcome::Unusable;
  }
}

}  // namespace

bool states_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are OR-ed over every byte, so the loop never stops at the first mismatch.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

const std::string& callback_page(CallbackPage which) {
  // The pages are built once, on the first call, and are then handed out by reference.
  static const std::string invalid =
      page("Nieprawidłowa odpowiedź", "Wróć do ORVANE CLIENT i rozpocznij logowanie ponownie.", "");
  static const std::string cancelled = page("Logowanie anulowane", "Wróć do ORVANE CLIENT i spróbuj ponownie.", "");
  static const std::string received =
      page("Logowanie odebrane", "Możesz zamknąć tę kartę i wrócić do ORVANE CLIENT.", "h1{color:#76c442}");
  switch (which) {
    case CallbackPage::InvalidRequest: return invalid;
    case CallbackPage::Cancelled: return cancelled;
    case CallbackPage::Received: return received;
  }
  return invalid;
}

std::string callback_response(int status, std::string_view body) {
  // Any status other than 200 is labelled Bad Request; Content-Length counts the body in bytes.
  return fmt::format(
      "HTTP/1.1 {} {}\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: {}\r\n"
      "Cache-Control: no-store\r\n"
      "Pragma: no-cache\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\n"
      "\r\n"
      "{}",
      status, status == 200 ? "OK" : "Bad Request", body.size(), body);
}

std::expected<void, net::IoError> write_callback_response(const net::Socket& connection, int status,
                                                          std::string_view body, net::Deadline deadline,
                                                          const tasks::CancelToken& cancel) {
  if (auto w = net::write_all(connection, callback_response(status, body), deadline, cancel); !w) return w;
  // The sending half is shut down only after the whole response is written, which tells the
  // browser the body has ended.
  return net::shutdown_send(connection);
}

std::optional<CallbackQuery> parse_callback_request(std::string_view buffer, std::string_view expected_host) {
  std::size_t end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view head = buffer.substr(0, end);

  std::vector<std::string_view> lines;
  for (std::size_t pos = 0;;) {
    std::size_t crlf = head.find("\r\n", pos);
    // The last piece has no CRLF after it and runs to the end of the head. The head holds at least
    // the request line, so lines is never empty.
    lines.push_back(head.substr(pos, crlf == std::string_view::npos ? std::string_view::npos : crlf - pos));
    if (crlf == std::string_view::npos) break;
    pos = crlf + 2;
  }
  auto words = split_white_space(lines.front());
  // Only "GET <target> HTTP/1.1" passes, and the target must start with "/".
  if (words.size() != 3 || words[0] != "GET" || words[1].empty() || words[1].front() != '/' || words[2] != "HTTP/1.1")
    return std::nullopt;

  std::optional<std::string_view> host;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t colon = lines[i].find(':');
    // Every header line must have a colon, and names match "host" in any ASCII case. A second Host
    // line refuses the request. The trimmed value must equal expected_host exactly, so with port
    // 53682 only "localhost:53682" passes.
    if (colon == std::string_view::npos) return std::nullopt;
    if (!text::iequals_ascii(lines[i].substr(0, colon), "host")) continue;
    if (host) return std::nullopt;
    host = text::trim_view(lines[i].substr(colon + 1));
  }
  if (!host || *host != expected_host) return std::nullopt;

  auto target = url::parse("http://" + std::string(expected_host) + std::string(words[1]));
  // The path must be "/" alone, which parses as one empty segment: "/?state=a&code=b" passes and
  // "/cb?state=a&code=b" does not.
  if (!target || target->fragment || target->opaque_path || target->path.size() != 1 || !target->path[0].empty())
    return std::nullopt;

  std::optional<std::string> state, code, error;
  for (auto& [name, value] : url::parse_urlencoded(target->query.value_or(""))) {
    // Parameters other than state, code and error are wiped and skipped; any of those three given
    // twice refuses the request.
    std::optional<std::string>* slot = name == "state" ? &state : name == "code" ? &code : name == "error" ? &error : nullptr;
    if (!slot) {
      wipe_string(value);
      continue;
    }
    if (*slot) return std::nullopt;
    *slot = std::move(value);
  }
  // State is required, along with exactly one of code and error.
  if (!state || code.has_value() == error.has_value()) return std::nullopt;
  CallbackQuery q;
  q.state = SecretText(std::move(*state));
  if (code) q.code = SecretText(std::move(*code));
  q.error = std::move(error);
  return q;
}

std::optional<CallbackResult> run_login_callback_server(CallbackParams params, const tasks::CancelToken& cancel) {
  // The deadline covers the whole attempt; each connection gets its own read_limit from the moment
  // it is accepted.
  const net::Deadline deadline = std::chrono::steady_clock::now() + params.lifetime;
  const std::string expected_host = "localhost:" + std::to_string(params.port);
  std::string buffer;
  std::optional<SecretText> code;
  const auto answer = [&](const net::Socket& conn, CallbackPage which) {
    int status = which == CallbackPage::Received ? 200 : 400;
    return write_callback_response(conn, status, callback_page(which),
                                   std::chrono::steady_clock::now() + params.read_limit, cancel);
  };

  for (int served = 0; !code; ) {
    if (served >= kMaxConnections) return auth_fail(AuthErrorKind::InvalidCallback);
    ++served;
    auto conn = net::accept(params.listener, deadline, cancel);
    if (!conn) {
      if (conn.error() == net::IoError::Cancelled) return std::nullopt;
      if (conn.error() == net::IoError::TimedOut) return auth_fail(AuthErrorKind::AttemptExpired);
      return auth_fail(AuthErrorKind::InvalidCallback);
    }
    auto read = read_request(*conn, buffer, std::chrono::steady_clock::now() + params.read_limit, cancel);
    if (read == ReadOutcome::Cancelled) return std::nullopt;
    std::optional<CallbackQuery> query;
    if (read == ReadOutcome::Usable) query = parse_callback_request(buffer, expected_host);
    // The buffer is wiped whatever the outcome, since it may hold the state and code.
    wipe_string(buffer);
    // A missing or wrong state gets the error page, and the listener goes on waiting for another
    // connection.
    if (!query || !states_equal(query->state.view(), params.state.view())) {
      (void)answer(*conn, CallbackPage::InvalidRequest);
      continue;
    }
    if (query->error) {
      (void)answer(*conn, CallbackPage::Cancelled);
      // A provider error that sanitize_error_code answers nullopt for is reported as
      // access_denied.
      return auth_fail(AuthError::cancelled(sanitize_error_code(*query->error).value_or("access_denied")));
    }
    // The code is taken only once the browser was told it arrived; a failed write ends the
    // attempt.
    if (!answer(*conn, CallbackPage::Received)) return auth_fail(AuthErrorKind::InvalidCallback);
    code = std::move(query->code);
  }
  params.listener.close();
  if (cancel.cancelled()) return std::nullopt;

  auto tokens = exchange_authorization_code(params.client_id, params.http, code->view(), params.redirect_uri,
                                            params.code_verifier);
  code->wipe();
  params.code_verifier.wipe();
  if (!tokens) return CallbackResult(std::unexpected(tokens.error()));
  // Cancellation is checked after each network step, and a cancelled task answers nullopt even
  // when that step succeeded.
  if (cancel.cancelled()) return std::nullopt;
  auto sign_in = sign_in_with_xbox(params.http, tokens->access_token);
  if (!sign_in) return CallbackResult(std::unexpected(sign_in.error()));
  if (cancel.cancelled()) return std::nullopt;
  return CallbackResult(CallbackSuccess{std::move(*sign_in), std::move(*tokens->refresh_token)});
}

CallbackTask spawn_login_callback_server(CallbackParams params) {
  auto cancel = std::make_shared<tasks::CancelToken>();
  auto promise = std::make_shared<tasks::Promise<CallbackResult>>();
  CallbackTask task{cancel, tasks::Future<CallbackResult>(promise->state())};
  auto owned = std::make_shared<CallbackParams>(std::move(params));
  // The thread holds its own shared pointers to the params, token and promise, so it does not
  // depend on the returned task staying alive.
  std::thread([owned, cancel, promise]() mutable {
    std::optional<CallbackResult> result;
    try {
      // An exception leaves result empty, so the promise is never set and the future reads as
      // died.
      result = run_login_callback_server(std::move(*owned), *cancel);
    } catch (...) {
    }
    owned.reset();  // listener closed, verifier and state wiped
    if (result) promise->set(std::move(*result));
    // else the promise goes unanswered: the task died
  }).detach();
  return task;
}

}  // namespace orvane::auth
