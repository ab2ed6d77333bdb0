/*
 * Sends sign-in service requests, reads their answers, and builds the two Microsoft token-endpoint
 * calls on top of that. send_service_request turns a transport result into a ServiceAnswer or a
 * Connection error. read_service_answer then splits 2xx bodies from refusals, whose error code
 * read_service_error extracts. Secrets are wiped along the way: request bodies and headers, parsed
 * trees, and encoded form values.
 */
#include "auth/token_requests.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "auth/endpoints.hpp"
#include "core/text.hpp"
#include "lib/service_contexts.hpp"

namespace orvane::auth {

namespace {

constexpr std::size_t kErrorBodyLimit = 8192;

bool code_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// A JSON number as text: integers as plain decimal digits, other numbers in their shortest form.
std::string number_text(const json::Value& v) {
  if (v.type == json::Type::UInt) return std::to_string(v.uint_value);
  if (v.type == json::Type::Int) return std::to_string(v.int_value);
  std::string s = fmt::format("{}", v.float_value);
  // Appends ".0" when the formatted float has no point, no exponent and no n (as in inf and nan).
  // So 2.0 reads "2.0" instead of "2", and stays distinct from the integer 2.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

AuthResult<ServiceAnswer> send_service_request(const http::HttpClient& client, http::Request request,
                                               std::string_view service) {
  auto sent = http::send(client, request);
  // These are wiped whether or not the send succeeded, since the body and Authorization values may
  // carry a token or code.
  if (request.body) wipe_string(*request.body);
  for (auto& h : request.headers)
    if (text::iequals_ascii(h.name, "Authorization")) wipe_string(h.value);
  ServiceAnswer answer;
  if (sent) {
    answer.status = static_cast<std::uint16_t>(std::clamp<long>(sent->status, 0, 65535));
    answer.body = std::move(sent->body);
    return answer;
  }
  const http::Failure& f = sent.error();
  // A refusal whose body broke off, or a body that arrived too large: an answer whose body
  // cannot be read. A body that failed to arrive after any other head is no answer.
  const bool refusal_cut = f.kind == http::FailureKind::broken_body && http::error_status(f.status);
  // For example, a 401 whose body broke off yields status 401 with no body, which becomes Rejected
  // without a code. A 200 that was too large yields an ok() answer with no body, which becomes
  // InvalidAnswer. A status of 0 means no head arrived.
  if (f.status != 0 && (refusal_cut || f.kind == http::FailureKind::too_large)) {
    answer.status = static_cast<std::uint16_t>(std::clamp<long>(f.status, 0, 65535));
    return answer;
  }
  return auth_fail(AuthError::connection(service));
}

std::optional<std::string> sanitize_error_code(std::string_view raw) {
  std::string_view t = text::trim_view(raw);
  // Trimming comes first, so surrounding white space neither counts toward the 80 bytes nor makes
  // the code fail.
  if (t.empty() || t.size() > 80) return std::nullopt;
  for (unsigned char c : t)
    if (!code_byte(c)) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> read_service_error(const ServiceAnswer& answer) {
  if (!answer.body || answer.body->size() > kErrorBodyLimit) return std::nullopt;
  auto doc = json::parse(*answer.body);
  if (!doc || doc->type != json::Type::Object) return std::nullopt;
  std::optional<std::string> found;
  // Keys are tried in this order, and the first usable one wins; booleans, objects and arrays are
  // skipped. For example, {"error":"bad code!","XErr":42} fails on the space and "!", then yields
  // "42".
  for (std::string_view key : {"error", "errorCode", "XErr", "xerr"}) {
    const json::Value* v = doc->find(key);
    if (!v) continue;
    std::optional<std::string> candidate;
    if (v->type == json::Type::String) candidate = v->text;
    else if (v->type == json::Type::Int || v->type == json::Type::UInt || v->type == json::Type::Float)
      candidate = number_text(*v);
    if (!candidate) continue;
    if (auto code = sanitize_error_code(*candidate)) {
      found = std::move(code);
      break;
    }
  }
  wipe_json(*doc);
  return found;
}

void wipe_json(json::Value& value) noexcept {
  wipe_string(value.text);
  for (auto& item : value.items) wipe_json(item);
  for (auto& m : value.members) {
    wipe_string(m.key);
    wipe_json(m.value);
  }
}

AuthResult<json::Value> read_service_json(const ServiceAnswer& answer, std::string_view service) {
  // The refusal check comes before the body check, so a refusal whose body could not be read still
  // reports its status.
  if (!answer.ok()) return auth_fail(AuthError::rejected(service, answer.status, read_service_error(answer)));
  if (!answer.body) return auth_fail(AuthError::invalid_answer(service));
  auto doc = json::parse(*answer.body);
  if (!doc) return auth_fail(AuthError::invalid_answer(service));
  return std::move(*doc);
}

Result<MicrosoftTokenResponse> read_microsoft_token_record(const json::Value& v) {
  static constexpr std::array<std::string_view, 3> kKeys{"access_token", "refresh_token", "expires_in"};
  // s holds one optional slot per entry of kKeys, in that order: s[0] is access_token, s[1] is
  // refresh_token and s[2] is expires_in.
  auto f = json::record_fields(v, kKeys, {.expecting = "struct MicrosoftTokenResponse"});
  if (!f) return std::unexpected(std::move(f.error()));
  const auto& s = *f;
  MicrosoftTokenResponse r;
  if (!s[0]) return std::unexpected(json::missing_field("access_token", json::record_end(v)));
  auto access = json::as_string(*s[0]);
  if (!access) return std::unexpected(std::move(access.error()));
  r.access_token = SecretText(std::move(*access));
  // A null refresh_token is read as none instead of as a type error.
  if (s[1] && !s[1]->is_null()) {
    auto refresh = json::as_string(*s[1]);
    if (!refresh) return std::unexpected(std::move(refresh.error()));
    r.refresh_token = SecretText(std::move(*refresh));
  }
  // An absent expires_in leaves 0, which session_lifetime turns into a zero cache lifetime.
  if (s[2]) {
    auto expires = json::as_u64(*s[2]);
    if (!expires) return std::unexpected(std::move(expires.error()));
    r.expires_in = *expires;
  }
  return r;
}

AuthResult<MicrosoftTokenResponse> read_microsoft_token_response(const ServiceAnswer& answer,
                                                                 std::string_view service) {
  return read_service_answer<MicrosoftTokenResponse>(answer, service, read_microsoft_token_record);
}

std::string secret_form(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::size_t size = 0;
  // Percent-encoding turns each byte into at most three, plus one byte for "=" and one for "&", so
  // this reserve is an upper bound. For example, "a" and "b c" reserve 3*4+2 = 14 bytes for at
  // most "a=b%20c".
  for (const auto& [k, v] : pairs) size += 3 * (k.size() + v.size()) + 2;
  std::string out;
  out.reserve(size);  // one buffer, never reallocated while it holds a secret
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    std::string name = http::form_encode_component(k);
    std::string value = http::form_encode_component(v);
    out += name;
    out += '=';
    out += value;
    // Only the encoded value is wiped. In every call here, the name is a literal field name.
    wipe_string(value);
  }
  return out;
}

namespace {

AuthResult<MicrosoftTokenResponse> token_request(const http::HttpClient& client, std::string body) {
  http::Request request;
  request.method = "POST";
  request.url = std::string(endpoints::kTokenUrl);
  request.headers.push_back(http::Header{"Content-Type", "application/x-www-form-urlencoded"});
  request.body = std::move(body);
  // A transport failure is labelled as the Microsoft service. A refusal or an unreadable body is
  // reported by read_microsoft_token_response.
  auto answer = send_service_request(client, std::move(request), label::kMicrosoft);
  if (!answer) return std::unexpected(answer.error());
  return read_microsoft_token_response(*answer, label::kMicrosoft);
}

}  // namespace

AuthResult<MicrosoftTokenResponse> exchange_authorization_code(std::string_view client_id,
                                                               const http::HttpClient& client,
                                                               std::string_view code, std::string_view redirect_uri,
                                                               const SecretText& code_verifier) {
  auto tokens = token_request(client, secret_form({{"client_id", client_id},
                                                   {"grant_type", "authorization_code"},
                                                   {"code", code},
                                                   {"redirect_uri", redirect_uri},
                                                   {"code_verifier", code_verifier.view()},
                                                   {"scope", endpoints::kScope}}));
  if (!tokens) return tokens;
  // A code exchange without a refresh token is refused under its own label, because there would be
  // nothing to store for later refreshes.
  if (!tokens->refresh_token) return auth_fail(AuthError::invalid_answer(label::kMicrosoftNoRefresh));
  return tokens;
}

AuthResult<MicrosoftTokenResponse> refresh_microsoft_tokens(const MicrosoftAuth& auth,
                                                            const SecretText& refresh_token) {
  // Unlike the exchange, this call accepts a missing refresh token, and ensure_minecraft_session
  // then keeps the stored one.
  return token_request(auth.http, secret_form({{"client_id", auth.client_id},
                                               {"grant_type", "refresh_token"},
                                               {"refresh_token", refresh_token.view()},
                                               {"scope", endpoints::kScope}}));
}

}  // namespace orvane::auth
