/*
 * Drives the sign-in chain against a fake server and checks both what it sends and what it makes
 * of each answer. run_chain first gets Microsoft tokens through refresh_microsoft_tokens, then
 * hands the access token to sign_in_with_xbox. That call covers the Xbox user, XSTS, Minecraft
 * login and profile steps, each request carrying a value taken from the previous answer. Each test
 * builds a fresh SignInContext, overrides one step's answer or fault on its fake, and compares
 * either the result fields or the formatted error text. The last test calls
 * normalize_minecraft_uuid directly on accepted and refused spellings.
 */
#include "auth/xbox_chain.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/token_requests.hpp"
#include "auth_fixture.hpp"

namespace orvane::auth {
namespace {

using fakes::Answer;
using fakes::Fault;
using fakes::SignInStep;
using testing::SignInContext;
using namespace std::chrono_literals;

// A failed refresh is passed on as the chain's own error, so an error seen in these tests can come
// from the Microsoft token step as well as from the Xbox and Minecraft steps.
AuthResult<MinecraftSignIn> run_chain(SignInContext& ctx) {
  // The fake only takes Microsoft tokens it issued: get one first.
  auto tokens = refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r")));
  if (!tokens) return std::unexpected(tokens.error());
  return sign_in_with_xbox(ctx.auth->http, tokens->access_token);
}

// One run with every step left at the fake's default answer. The recorded requests show each step
// consuming the previous answer: the XSTS body lists the user token, and the login identity token
// joins the uhs claim with the XSTS token.
TEST(XboxChain, RequestsCarryTheExactBodiesAndHeaders) {
  SignInContext ctx;
  auto r = run_chain(ctx);
  ASSERT_TRUE(r) << format_auth_error(r.error());
  EXPECT_EQ(r->account_id, testing::kPlayer);
  EXPECT_EQ(r->minecraft_uuid, testing::kPlayer);
  EXPECT_EQ(r->username, "Steve");
  EXPECT_EQ(r->skin_url, "http://textures.minecraft.net/texture/5b0d7e12");
  EXPECT_EQ(r->access_token.reveal(), "mc-access-1");
  // The expected lifetime is 86400 seconds, one day.
  EXPECT_EQ(r->expires_in, 86400u);

  auto user = ctx.fake.requests(SignInStep::XboxUser);
  auto xsts = ctx.fake.requests(SignInStep::Xsts);
  auto login = ctx.fake.requests(SignInStep::MinecraftLogin);
  auto profile = ctx.fake.requests(SignInStep::Profile);
  // Four requests in all across the four steps, and the [0] reads below rely on each list holding
  // one of them.
  ASSERT_EQ(user.size() + xsts.size() + login.size() + profile.size(), 4u);
  EXPECT_EQ(user[0].host, "user.auth.xboxlive.com");
  // RpsTicket is the Microsoft access token from the first step, ms-access-1, prefixed with d=.
  EXPECT_EQ(user[0].body,
            R"({"Properties":{"AuthMethod":"RPS","SiteName":"user.auth.xboxlive.com","RpsTicket":"d=ms-access-1"},)"
            R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(xsts[0].host, "xsts.auth.xboxlive.com");
  EXPECT_EQ(xsts[0].body,
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-user-token"]},)"
            R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  EXPECT_EQ(login[0].host, "api.minecraftservices.com");
  // The identity token has the shape XBL3.0 x=<uhs>;<token>, here built from uhs 2535405290 and
  // the XSTS answer's token.
  EXPECT_EQ(login[0].body, R"({"identityToken":"XBL3.0 x=2535405290;xsts-token"})");
  EXPECT_EQ(profile[0].header("Authorization"), "Bearer mc-access-1");
  // The profile request has no body; the Minecraft access token goes only into the bearer
  // Authorization header.
  EXPECT_TRUE(profile[0].body.empty());

  // Only the two Xbox Live steps send the contract-version header, only the three steps with a
  // body declare JSON, and every step sends the same User-Agent.
  for (const auto* step : {&user, &xsts}) EXPECT_EQ((*step)[0].header("x-xbl-contract-version"), "1");
  for (const auto* step : {&login, &profile}) EXPECT_FALSE((*step)[0].has_header("x-xbl-contract-version"));
  for (const auto* step : {&user, &xsts, &login}) EXPECT_EQ((*step)[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(profile[0].has_header("Content-Type"));
  for (const auto* step : {&user, &xsts, &login, &profile})
    EXPECT_EQ((*step)[0].header("User-Agent"), "ORVANE-CLIENT/0.1.7");
}

// Each case overrides one step's answer and expects either success or an exact error text. That
// text names the failing service and, for an HTTP refusal, adds the status and the error code as
// Some("...") or None.
TEST(XboxChain, AnswerEdgeCases) {
  // Sixty-four n's is the longest name accepted; the 65-byte case appends one more n and must
  // fail.
  const std::string name64(64, 'n');
  struct Case {
    const char* what;
    SignInStep step;
    Answer answer;
    std::optional<std::string> error;  // nullopt: the chain succeeds
  } cases[] = {
      {"xui empty", SignInStep::Xsts, Answer(200, R"({"Token":"xsts-token","DisplayClaims":{"xui":[]}})"),
       "Usługa XSTS zwróciła nieprawidłową odpowiedź"},
      {"two claims, first uhs", SignInStep::Xsts,
       Answer(200, R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"2535405290","xid":null},{"uhs":"x"}]}})"),
       std::nullopt},
      {"xid a number", SignInStep::Xsts,
       Answer(200, R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"2535405290","xid":5}]}})"),
       "Usługa XSTS zwróciła nieprawidłową odpowiedź"},
      {"XErr number", SignInStep::Xsts, Answer(401, R"({"Identity":"0","XErr":2148916233,"Message":""})"),
       "Usługa XSTS odrzuciła żądanie (HTTP 401, kod Some(\"2148916233\"))"},
      {"user token missing", SignInStep::XboxUser, Answer(200, R"({"token":"x"})"),
       "Usługa Xbox Live zwróciła nieprawidłową odpowiedź"},
      {"login without expires_in", SignInStep::MinecraftLogin, Answer(200, R"({"access_token":"mc"})"),
       "Usługa Minecraft Services zwróciła nieprawidłową odpowiedź"},
      {"profile 404", SignInStep::Profile, Answer(404, R"({"error":"NOT_FOUND"})"),
       "To konto nie ma utworzonego profilu Minecraft: Java Edition"},
      {"profile 403", SignInStep::Profile, Answer(403, ""),
       "Usługa Minecraft Profile odrzuciła żądanie (HTTP 403, kod None)"},
      {"profile 500", SignInStep::Profile, Answer(500, R"({"errorCode":"Boom"})"),
       "Usługa Minecraft Profile odrzuciła żądanie (HTTP 500, kod Some(\"Boom\"))"},
      {"name blank", SignInStep::Profile, Answer(200, R"({"id":"5b0d7e129a4c4e8bb1f32c6d8e0a4f97","name":"   "})"),
       "Usługa Minecraft Profile zwróciła nieprawidłową odpowiedź"},
      {"name 65 bytes", SignInStep::Profile,
       Answer(200, R"({"id":"5b0d7e129a4c4e8bb1f32c6d8e0a4f97","name":")" + name64 + "n\"}"),
       "Usługa Minecraft Profile zwróciła nieprawidłową odpowiedź"},
      {"name 64 bytes", SignInStep::Profile,
       Answer(200, R"({"id":"5b0d7e129a4c4e8bb1f32c6d8e0a4f97","name":")" + name64 + "\"}"), std::nullopt},
      {"skin without url", SignInStep::Profile,
       Answer(200, R"({"id":"5b0d7e129a4c4e8bb1f32c6d8e0a4f97","name":"A","skins":[{"id":"x"}]})"),
       "Usługa Minecraft Profile zwróciła nieprawidłową odpowiedź"},
      {"skins null", SignInStep::Profile,
       Answer(200, R"({"id":"5b0d7e129a4c4e8bb1f32c6d8e0a4f97","name":"A","skins":null})"),
       "Usługa Minecraft Profile zwróciła nieprawidłową odpowiedź"},
      {"id not a uuid", SignInStep::Profile, Answer(200, R"({"id":"5b0d7e12","name":"A"})"),
       "Usługa Minecraft UUID zwróciła nieprawidłową odpowiedź"},
  };
  // A fresh context per case, so an overridden answer never carries into the next case.
  for (auto& c : cases) {
    SignInContext ctx;
    ctx.fake.answer(c.step, c.answer);
    auto r = run_chain(ctx);
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(format_auth_error(r.error()), *c.error) << c.what;
    } else {
      // gtest builds the streamed message only when the assertion fails, so r.error() is read only
      // when r actually holds an error.
      EXPECT_TRUE(r) << c.what << ": " << format_auth_error(r.error());
    }
  }
}

// An upper-case hyphenated id still yields kPlayer, and the name is kept exactly as sent, spaces
// included. The skin URL is the first entry's url even when a later entry is ACTIVE; no skins key
// or an empty list gives no URL.
TEST(XboxChain, ProfileReadsNameSkinsAndHyphenatedId) {
  struct Case {
    std::string body;
    std::string username;
    std::optional<std::string> skin;
  } cases[] = {
      {R"({"id":"5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97","name":" Alex "})", " Alex ", std::nullopt},
      {R"({"id":"5b0d7e129a4c4e8bb1f32c6d8e0a4f97","name":"A","skins":[]})", "A", std::nullopt},
      {R"({"id":"5b0d7e129a4c4e8bb1f32c6d8e0a4f97","name":"A","skins":[{"url":"u1","state":"INACTIVE"},)"
       R"({"url":"u2","state":"ACTIVE"}]})",
       "A", "u1"},
  };
  for (const auto& c : cases) {
    SignInContext ctx;
    ctx.fake.answer(SignInStep::Profile, Answer(200, c.body));
    auto r = run_chain(ctx);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->minecraft_uuid, testing::kPlayer);
    EXPECT_EQ(r->account_id, testing::kPlayer);
    EXPECT_EQ(r->username, c.username);
    EXPECT_EQ(r->skin_url, c.skin);
  }
}

// A 302 at any step is reported as a refusal with HTTP 302 and code None, not followed. A step
// that never answers becomes a connection error for that service.
TEST(XboxChain, RedirectsAreRefusalsAndSilenceIsAConnectionError) {
  const std::pair<SignInStep, const char*> steps[] = {{SignInStep::XboxUser, "Xbox Live"},
                                                      {SignInStep::Xsts, "XSTS"},
                                                      {SignInStep::MinecraftLogin, "Minecraft Services"},
                                                      {SignInStep::Profile, "Minecraft Profile"}};
  for (const auto& [step, label] : steps) {
    SignInContext ctx;
    ctx.fake.fault(step, Fault::redirect("https://example.org/"));
    auto r = run_chain(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(format_auth_error(r.error()), fmt::format("Usługa {} odrzuciła żądanie (HTTP 302, kod None)", label));
  }
  SignInContext ctx;
  // A short timeout so the hanging login request fails after 400 ms.
  ctx.auth->http.request_timeout = 400ms;
  ctx.fake.fault(SignInStep::MinecraftLogin, Fault::hanging());
  auto r = run_chain(ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(format_auth_error(r.error()), "Błąd połączenia z usługą Minecraft Services");
}

TEST(XboxChain, NoTokenOfAMalformedAnswerReachesTheError) {
  // Each step's answer carries a token but breaks its record; the failure is the step's sentence.
  const char* kToken = "eyJtoken-value-0123456789";
  struct Case {
    SignInStep step;
    const char* label;
    std::string body;
  } cases[] = {
      {SignInStep::Token, "Microsoft OAuth", R"({"access_token":["x"],"refresh_token":"eyJtoken-value-0123456789"})"},
      {SignInStep::Token, "Microsoft OAuth", R"({"access_token":"eyJtoken-value-0123456789","expires_in":"eyJtoken-value-0123456789"})"},
      {SignInStep::Token, "Microsoft OAuth", R"("eyJtoken-value-0123456789")"},
      {SignInStep::XboxUser, "Xbox Live", R"({"Token":7,"Other":"eyJtoken-value-0123456789"} "eyJtoken-value-0123456789")"},
      {SignInStep::Xsts, "XSTS", R"({"Token":"eyJtoken-value-0123456789","DisplayClaims":{"xui":[{"uhs":5}]}})"},
      {SignInStep::MinecraftLogin, "Minecraft Services", R"({"access_token":"eyJtoken-value-0123456789","expires_in":"eyJtoken-value-0123456789"})"},
      {SignInStep::MinecraftLogin, "Minecraft Services", R"({"access_token":"eyJtoken-value-0123456789"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    SignInContext ctx;
    ctx.fake.answer(c.step, Answer(200, c.body));
    AuthError error;
    // The Microsoft token step sits outside sign_in_with_xbox, so its malformed answers are tested
    // by calling the refresh directly.
    if (c.step == SignInStep::Token) {
      auto tokens = refresh_microsoft_tokens(*ctx.auth, SecretText(std::string("r")));
      ASSERT_FALSE(tokens);
      error = tokens.error();
    } else {
      auto r = run_chain(ctx);
      ASSERT_FALSE(r);
      error = r.error();
    }
    const std::string text = format_auth_error(error);
    EXPECT_EQ(text, fmt::format("Usługa {} zwróciła nieprawidłową odpowiedź", c.label));
    // Every body embeds kToken, so its absence shows the error text never echoes content from the
    // answer.
    EXPECT_EQ(text.find(kToken), std::string::npos);
    // A malformed answer yields no error code, unlike the HTTP refusals above.
    EXPECT_FALSE(error.code);
  }
}

// Accepted forms include 32 hex digits in either case, the hyphenated 8-4-4-4-12 form, surrounding
// ASCII or Unicode whitespace, braces around the hyphenated form, and a lower-case urn:uuid:
// prefix; each yields the same kPlayer text.
TEST(NormalizeMinecraftUuid, AcceptedFormsAndRefusals) {
  const std::string want = testing::kPlayer;
  const char* accepted[] = {
      "5b0d7e129a4c4e8bb1f32c6d8e0a4f97",
      "5B0D7E129A4C4E8BB1F32C6D8E0A4F97",
      " 5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97 ",
      "\u00a0\t5b0d7e12-9a4c-4e8b-b1f3-2c6d8e0a4f97\u2003",
      "{5b0d7e12-9a4c-4e8b-b1f3-2c6d8e0a4f97}",
      "urn:uuid:5B0D7E12-9A4C-4E8B-B1F3-2C6D8E0A4F97",
  };
  for (const char* a : accepted) {
    auto r = normalize_minecraft_uuid(a);
    ASSERT_TRUE(r) << a;
    EXPECT_EQ(*r, want) << a;
  }
  // Refused are empty or blank text, 31 digits, a non-hex digit, an upper- or mixed-case urn
  // prefix, urn or braces around the compact form, a lone closing brace, and underscores as
  // separators.
  const char* refused[] = {
      "",
      "   ",
      "5b0d7e129a4c4e8bb1f32c6d8e0a4f9",
      "5b0d7e129a4c4e8bb1f32c6d8e0a4f9g",
      "URN:UUID:5b0d7e12-9a4c-4e8b-b1f3-2c6d8e0a4f97",
      "Urn:uuid:5b0d7e12-9a4c-4e8b-b1f3-2c6d8e0a4f97",
      "urn:uuid:5b0d7e129a4c4e8bb1f32c6d8e0a4f97",
      "{5b0d7e129a4c4e8bb1f32c6d8e0a4f97}",
      "5b0d7e12-9a4c-4e8b-b1f3-2c6d8e0a4f97}",
      "5b0d7e12_9a4c_4e8b_b1f3_2c6d8e0a4f97",
  };
  for (const char* r : refused)
    EXPECT_EQ(normalize_minecraft_uuid(r), auth_fail(AuthError::invalid_answer(label::kMinecraftUuid))) << r;
}

}  // namespace
}  // namespace orvane::auth
