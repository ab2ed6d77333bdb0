#pragma once
// The Microsoft token endpoint (code exchange and refresh) and the reading rules that every
// sign-in service's answer goes through: a 2xx body as one strict JSON record, any other status
// as a refusal with a cleaned error code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "core/http.hpp"
#include "core/json_strict.hpp"
#include "core/result.hpp"
#include "core/secret.hpp"

namespace orvane {
struct MicrosoftAuth;
}

namespace orvane::auth {

// What a request brought back. The body is wiped when the answer is released: success bodies
// carry tokens.
struct ServiceAnswer {
  std::uint16_t status = 0;
  std::optional<std::string> body;  // nullopt: the head arrived but the body could not be read

  ServiceAnswer() = default;
  ServiceAnswer(ServiceAnswer&&) = default;
  ServiceAnswer& operator=(ServiceAnswer&&) = default;
  ~ServiceAnswer() {
    if (body) wipe_string(*body);
  }
  bool ok() const { return status >= 200 && status < 300; }
};

// Sends the request (its body is wiped afterwards: it may hold a token). No answer head in time,
// a refused connection or an unbuildable request is Connection with the label.
AuthResult<ServiceAnswer> send_service_request(const http::HttpClient& client, http::Request request,
                                               std::string_view service);

// 1 to 80 bytes of A-Z a-z 0-9 - . : _ after trimming Unicode white space; else nothing.
std::optional<std::string> sanitize_error_code(std::string_view text);

// The error code of a refusing answer: the first of error, errorCode, XErr, xerr that survives
// sanitize_error_code. Bodies over 8192 bytes are not inspected.
std::optional<std::string> read_service_error(const ServiceAnswer& answer);

// Overwrites every string of a parsed tree (keys and texts) before it is released.
void wipe_json(json::Value& value) noexcept;

// 2xx: the body as exactly one JSON document (InvalidAnswer when unreadable); any other status:
// Rejected with the status and read_service_error's code.
AuthResult<json::Value> read_service_json(const ServiceAnswer& answer, std::string_view service);

// The one reader of every service answer: read_service_json, then the record reader; a record
// that does not read is InvalidAnswer. The parsed tree is wiped either way.
template <class T, class Read>
AuthResult<T> read_service_answer(const ServiceAnswer& answer, std::string_view service, Read read) {
  auto tree = read_service_json(answer, service);
  if (!tree) return std::unexpected(tree.error());
  Result<T> record = read(*tree);
  wipe_json(*tree);
  if (!record) {
    // The reader's message may quote a value of the answer (a token): dropped, and wiped first.
    wipe_string(record.error().message);
    return auth_fail(AuthError::invalid_answer(service));
  }
  return std::move(*record);
}

struct MicrosoftTokenResponse {
  SecretText access_token;
  std::optional<SecretText> refresh_token;  // absent or null: none
  std::uint64_t expires_in = 0;             // 0 when absent
};

Result<MicrosoftTokenResponse> read_microsoft_token_record(const json::Value& value);
AuthResult<MicrosoftTokenResponse> read_microsoft_token_response(const ServiceAnswer& answer, std::string_view service);

// application/x-www-form-urlencoded pairs built straight into one buffer, so no partial copy of
// a secret value is left behind.
std::string secret_form(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// The code exchange; its answer always carries a refresh token.
AuthResult<MicrosoftTokenResponse> exchange_authorization_code(std::string_view client_id,
                                                               const http::HttpClient& client,
                                                               std::string_view code, std::string_view redirect_uri,
                                                               const SecretText& code_verifier);
// The refresh; the answer's refresh token may be absent.
AuthResult<MicrosoftTokenResponse> refresh_microsoft_tokens(const MicrosoftAuth& auth, const SecretText& refresh_token);

}  // namespace orvane::auth
