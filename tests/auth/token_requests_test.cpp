/*
 * Tests the Microsoft token requests and the parsing of their answers. sanitize_error_code and
 * read_service_error reduce an error body to a short code. read_microsoft_token_response turns a
 * token answer into a record or an AuthError. exchange_authorization_code and
 * refresh_microsoft_tokens are checked against a fake sign-in service for the exact form bytes and
 * headers they send. Further cases cover missing refresh tokens, redirects, refusals and
 * connections that close partway through an answer.
 */
#include "auth/token_requests.hpp"

#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "fakes/raw_server.hpp"

namespace orvane::auth {
namespace {

using fakes::Answer;
using fakes::Fault;
using fakes::SignInStep;
using testing::kClientId;
using testing::SignInContext;

// Builds an answer directly. A nullopt body stands for a body that could not be read to its end.
ServiceAnswer answer_of(std::uint16_t status, std::optional<std::string> body) {
  ServiceAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// Unicode spaces, including U+00A0 and U+3000, are trimmed from both ends. Up to 80 characters are
// kept. Letters, digits and ':' '-' '.' '_' pass. An inner space, '!', or any non-ASCII character
// drops the whole code.
TEST(SanitizeErrorCode, KeepsOnlyShortCodesOfTheSafeSet) {
  const std::string eighty(80, 'a');
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"invalid_grant", "invalid_grant"},
      {" \t\u00a0AADSTS70000:x-y.z \u3000", "AADSTS70000:x-y.z"},
      {eighty, eighty},
      {eighty + "a", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"bad code", std::nullopt},
      {"bad!", std::nullopt},
      {"zażółć", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_error_code(c.in), c.out) << c.in;
}

TEST(ReadServiceError, FirstSurvivingCandidateInKeyOrder) {
  // 23 is the length of the text around the padding: 21 bytes before it and 2 after. So the body
  // is exactly 8192 bytes, which is still parsed, and one more byte makes it too large to read.
  const std::string pad_8192 = R"({"error":"E8","pad":")" + std::string(8192 - 23, 'x') + "\"}";
  ASSERT_EQ(pad_8192.size(), 8192u);
  struct Case {
    std::optional<std::string> body;
    std::optional<std::string> code;
  } cases[] = {
      {R"({"error":"invalid_grant"})", "invalid_grant"},
      {R"({"XErr":123})", "123"},
      {R"({"xerr":-2146233})", "-2146233"},
      {R"({"error":{"x":1},"errorCode":"E42"})", "E42"},
      {R"({"error":"   ","xerr":"E1"})", "E1"},
      {R"({"error":"has space"})", std::nullopt},
      {R"({"error":"bang!"})", std::nullopt},
      {R"({"error":null,"errorCode":true,"XErr":[1]})", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"[\"error\"]", std::nullopt},
      {std::nullopt, std::nullopt},
      {pad_8192, "E8"},
      {pad_8192 + " ", std::nullopt},
  };
  // Keys are tried in this order: error, errorCode, then XErr in any case. Integers become their
  // decimal text. Objects, null, booleans and arrays are skipped, and a blank code falls through
  // to the next key. Only a JSON object body yields anything.
  for (const auto& c : cases) EXPECT_EQ(read_service_error(answer_of(401, c.body)), c.code) << c.body.value_or("<unread>");
}

TEST(ReadTokenResponse, RecordRules) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<AuthError> error;
    bool refresh = false;
    std::uint64_t expires = 0;
  } cases[] = {
      {200, R"({"access_token":"a","refresh_token":"r","expires_in":3600,"other":[1]})", std::nullopt, true, 3600},
      {200, R"({"access_token":"a"})", std::nullopt, false, 0},
      {200, R"({"access_token":"a","refresh_token":null})", std::nullopt, false, 0},
      {200, " {\"access_token\":\"a\"}\n", std::nullopt, false, 0},
      {200, R"({"access_token":"a"} x)", AuthError::invalid_answer(label::kMicrosoft)},
      {200, R"({"refresh_token":"r"})", AuthError::invalid_answer(label::kMicrosoft)},
      {200, R"({"access_token":null})", AuthError::invalid_answer(label::kMicrosoft)},
      {200, R"({"access_token":"a","access_token":"b"})", AuthError::invalid_answer(label::kMicrosoft)},
      {200, R"({"access_token":"a","expires_in":null})", AuthError::invalid_answer(label::kMicrosoft)},
      {200, R"({"access_token":"a","expires_in":-1})", AuthError::invalid_answer(label::kMicrosoft)},
      {200, R"({"access_token":"a","expires_in":1.5})", AuthError::invalid_answer(label::kMicrosoft)},
      {200, R"({"access_token":"a","expires_in":"60"})", AuthError::invalid_answer(label::kMicrosoft)},
      {200, "", AuthError::invalid_answer(label::kMicrosoft)},
      {302, R"({"access_token":"a"})", AuthError::rejected(label::kMicrosoft, 302, std::nullopt)},
      {400, R"({"error":"invalid_grant"})", AuthError::rejected(label::kMicrosoft, 400, "invalid_grant")},
  };
  // access_token must be a string. A null refresh_token counts as absent. expires_in is optional
  // and defaults to 0, but when present it must be a non-negative integer. Duplicate keys and
  // trailing text are refused, while surrounding whitespace is allowed. Any non-2xx status is a
  // rejection carrying its sanitized code.
  for (const auto& c : cases) {
    auto r = read_microsoft_token_response(answer_of(c.status, c.body), label::kMicrosoft);
    if (c.error) {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error(), *c.error) << c.body;
    } else {
      ASSERT_TRUE(r) << c.body;
      EXPECT_EQ(r->access_token.reveal(), "a");
      EXPECT_EQ(r->refresh_token.has_value(), c.refresh) << c.body;
      EXPECT_EQ(r->expires_in, c.expires);
    }
  }
  // A 2xx body that broke off is unreadable, not a refusal.
  EXPECT_EQ(read_microsoft_token_response(answer_of(200, std::nullopt), label::kMicrosoft).error(),
            AuthError::invalid_answer(label::kMicrosoft));
}

TEST(TokenRequests, ExchangeFormBytesAndHeaders) {
  SignInContext ctx;
  const SecretText verifier(std::string("verif~ier-._*x"));
  auto r = exchange_authorization_code(kClientId, ctx.auth->http, "M.C5_a/b", "http://localhost:50123/", verifier);
  ASSERT_TRUE(r) << format_auth_error(r.error());
  EXPECT_EQ(r->access_token.reveal(), "ms-access-1");
  EXPECT_EQ(r->refresh_token->reveal(), "refresh-1");
  auto sent = ctx.fake.requests(SignInStep::Token);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].host, "login.microsoftonline.com");
  // Form encoding keeps '-', '.', '_' and '*', percent-encodes '/', ':' and '~', and turns spaces
  // into '+'. The fields go out in this order.
  EXPECT_EQ(sent[0].body,
            std::string("client_id=") + kClientId +
                "&grant_type=authorization_code&code=M.C5_a%2Fb&redirect_uri=http%3A%2F%2Flocalhost%3A50123%2F"
                "&code_verifier=verif%7Eier-._*x&scope=XboxLive.signin+XboxLive.offline_access");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].header("User-Agent"), "ORVANE-CLIENT/0.1.7");
  // The token request is a plain form post and carries no Xbox contract header.
  EXPECT_FALSE(sent[0].has_header("x-xbl-contract-version"));
}

TEST(TokenRequests, RefreshFormBytes) {
  SignInContext ctx;
  auto r = refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("M.R3 old+token")));
  ASSERT_TRUE(r);
  auto sent = ctx.fake.requests(SignInStep::Token);
  ASSERT_EQ(sent.size(), 1u);
  // The space in the old token becomes '+', and its literal '+' becomes %2B so the two stay
  // distinct.
  EXPECT_EQ(sent[0].body, std::string("client_id=") + kClientId +
                              "&grant_type=refresh_token&refresh_token=M.R3+old%2Btoken"
                              "&scope=XboxLive.signin+XboxLive.offline_access");
}

TEST(TokenRequests, MissingRefreshTokenFailsOnlyTheExchange) {
  SignInContext ctx;
  ctx.fake.update([](auto& s) { s.refresh_token.reset(); });
  // The code exchange requires a refresh token in the answer. A refresh answer without one is
  // accepted, and the caller then keeps its stored token.
  auto exchanged = exchange_authorization_code(kClientId, ctx.auth->http, "c", "http://localhost:1/", SecretText(std::string("v")));
  ASSERT_FALSE(exchanged);
  EXPECT_EQ(format_auth_error(exchanged.error()),
            "Usługa Microsoft OAuth (brak refresh_token) zwróciła nieprawidłową odpowiedź");
  auto refreshed = refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r")));
  ASSERT_TRUE(refreshed);
  EXPECT_FALSE(refreshed->refresh_token);
}

TEST(TokenRequests, TransportFailuresAndRefusals) {
  SignInContext ctx;
  ctx.fake.fault(SignInStep::Token, Fault::redirect("https://login.microsoftonline.com/elsewhere"));
  auto redirected = refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r")));
  ASSERT_FALSE(redirected);
  // Redirects are not followed. The 302 itself is reported as a rejection with no code.
  EXPECT_EQ(redirected.error(), AuthError::rejected(label::kMicrosoft, 302, std::nullopt));

  ctx.fake.server().clear_faults();
  ctx.fake.answer(SignInStep::Token, Answer(400, R"({"error":"invalid_grant","error_description":"x"})"));
  EXPECT_EQ(format_auth_error(refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r"))).error()),
            "Usługa Microsoft OAuth odrzuciła żądanie (HTTP 400, kod Some(\"invalid_grant\"))");

  // A token answer that breaks off never arrived; a refusal that breaks off is still a refusal.
  ctx.fake.server().clear_faults();
  ctx.fake.answer(SignInStep::Token, Answer(200, R"({"access_token":"a","token_type":"Bearer","expires_in":3600})"));
  ctx.fake.fault(SignInStep::Token, Fault::closing_mid_body());
  // A 2xx body cut short is a connection error, while a 400 body cut short is still a rejection
  // with its status but no readable code.
  EXPECT_EQ(format_auth_error(refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r"))).error()),
            "Błąd połączenia z usługą Microsoft OAuth");
  ctx.fake.answer(SignInStep::Token, Answer(400, R"({"error":"invalid_grant","error_description":"x"})"));
  EXPECT_EQ(refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r"))).error(),
            AuthError::rejected(label::kMicrosoft, 400, std::nullopt));

  // With the fake service stopped, the request cannot connect and the error is the connection
  // sentence.
  ctx.fake.server().stop();
  EXPECT_EQ(format_auth_error(refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r"))).error()),
            "Błąd połączenia z usługą Microsoft OAuth");
}

// The token service closes the connection inside the answer's head: neither a token nor a
// refusal arrived, whatever the status line said.
TEST(TokenRequests, AHeadThatNeverEndsIsNoAnswer) {
  SignInContext ctx;
  for (const char* head : {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", "HTTP/1.1 400 Bad Request\r\n"}) {
    SCOPED_TRACE(head);
    fakes::RawServer raw(true, [&](const fakes::Seen&) { return std::string(head); });
    // Routes the auth context's HTTP through the raw server, which sends only an unfinished head
    // and then closes.
    ctx.auth->http.transport = raw.transport();
    auto refreshed = refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r")));
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(format_auth_error(refreshed.error()), "Błąd połączenia z usługą Microsoft OAuth");
  }
}

}  // namespace
}  // namespace orvane::auth
