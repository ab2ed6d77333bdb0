/*
 * Fakes a five-step sign-in chain on one server. Each step is a route whose handler checks that
 * the request carries the token the previous step issued. Token issues numbered access tokens and
 * XboxUser accepts only an RpsTicket naming one of them. Xsts accepts only the fixed user token.
 * MinecraftLogin accepts only an identity token built from the script's user hash and the fixed
 * XSTS token, and issues numbered game tokens. Profile accepts only a Bearer header carrying one
 * of those game tokens. A test changes the answers through the SignInScript under mutex_, pins a
 * step to a fixed Answer, or injects a transport Fault.
 */
#include "fakes/signin_fake.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace orvane::fakes {

namespace {

Answer refuse(std::string code) { return Answer(401, nlohmann::json{{"error", std::move(code)}}.dump()); }

// Parses without throwing. An invalid body, or any value that is not an object, gives nullopt,
// which each caller treats as a refused request.
std::optional<nlohmann::json> json_body(const LoggedRequest& r) {
  auto doc = nlohmann::json::parse(r.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

constexpr const char* kUserToken = "xbl-user-token";
constexpr const char* kXstsToken = "xsts-token";

}  // namespace

SignInFake::SignInFake() {
  route(SignInStep::Token, [this](const LoggedRequest& r) { return token(r); });
  route(SignInStep::XboxUser, [this](const LoggedRequest& r) { return xbox_user(r); });
  route(SignInStep::Xsts, [this](const LoggedRequest& r) { return xsts(r); });
  route(SignInStep::MinecraftLogin, [this](const LoggedRequest& r) { return minecraft_login(r); });
  route(SignInStep::Profile, [this](const LoggedRequest& r) { return profile(r); });
}

std::string SignInFake::path(SignInStep step) {
  switch (step) {
    case SignInStep::Token: return "/consumers/oauth2/v2.0/token";
    case SignInStep::XboxUser: return "/user/authenticate";
    case SignInStep::Xsts: return "/xsts/authorize";
    case SignInStep::MinecraftLogin: return "/authentication/login_with_xbox";
    case SignInStep::Profile: return "/minecraft/profile";
  }
  // Reached only for a value outside the enum's listed cases.
  return "/";
}

std::string SignInFake::method(SignInStep step) { return step == SignInStep::Profile ? "GET" : "POST"; }

// Each route first checks for a pinned answer set by answer(). The lock is released before the
// scripted handler runs, because that handler takes mutex_ itself.
void SignInFake::route(SignInStep step, std::function<Answer(const LoggedRequest&)> scripted) {
  server_.route(method(step), path(step), [this, step, scripted](const LoggedRequest& r) {
    {
      std::lock_guard lock(mutex_);
      if (auto& fixed = fixed_[static_cast<std::size_t>(step)]) return *fixed;
    }
    return scripted(r);
  });
}

SignInScript SignInFake::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

void SignInFake::update(const std::function<void(SignInScript&)>& change) {
  std::lock_guard lock(mutex_);
  change(script_);
}

void SignInFake::answer(SignInStep step, Answer answer) {
  std::lock_guard lock(mutex_);
  fixed_[static_cast<std::size_t>(step)] = std::move(answer);
}

void SignInFake::fault(SignInStep step, Fault fault) { server_.fault(method(step), path(step), std::move(fault)); }

std::size_t SignInFake::count(SignInStep step) const { return server_.count(method(step), path(step)); }

// Filters the server log by this step's method and path, keeping the server's order.
std::vector<LoggedRequest> SignInFake::requests(SignInStep step) const {
  std::vector<LoggedRequest> out;
  for (auto& r : server_.requests())
    if (r.method == method(step) && r.path == path(step)) out.push_back(std::move(r));
  return out;
}

std::string SignInFake::last_minecraft_token() const {
  std::lock_guard lock(mutex_);
  return minecraft_tokens_.empty() ? std::string() : minecraft_tokens_.back();
}

// Parameter checks run before the lock, so a missing client_id wins over a bad grant. Only
// authorization_code (with code and code_verifier) or refresh_token (with refresh_token) gets past
// these checks.
Answer SignInFake::token(const LoggedRequest& r) {
  const std::string grant = r.param("grant_type");
  if (r.param("client_id").empty()) return Answer(400, R"({"error":"invalid_client"})");
  if (grant == "authorization_code") {
    if (r.param("code").empty() || r.param("code_verifier").empty()) return Answer(400, R"({"error":"invalid_grant"})");
  } else if (grant == "refresh_token") {
    if (r.param("refresh_token").empty()) return Answer(400, R"({"error":"invalid_grant"})");
  } else {
    return Answer(400, R"({"error":"unsupported_grant_type"})");
  }
  std::lock_guard lock(mutex_);
  // Tokens are numbered from 1 by how many were issued, so the first is ms-access-1, and every
  // issued token stays valid for XboxUser.
  microsoft_tokens_.push_back("ms-access-" + std::to_string(microsoft_tokens_.size() + 1));
  nlohmann::ordered_json body{{"token_type", "Bearer"},
                              {"scope", "XboxLive.signin XboxLive.offline_access"},
                              {"expires_in", script_.microsoft_expires_in},
                              {"access_token", microsoft_tokens_.back()}};
  // A refresh token is included only when the script sets one, so a test can sign in without
  // receiving one.
  if (script_.refresh_token) body["refresh_token"] = *script_.refresh_token;
  return Answer(200, body.dump());
}

Answer SignInFake::xbox_user(const LoggedRequest& r) {
  auto body = json_body(r);
  std::lock_guard lock(mutex_);
  const auto& props = body ? body->value("Properties", nlohmann::json::object()) : nlohmann::json::object();
  const std::string ticket = props.value("RpsTicket", "");
  // The ticket must start with d= and the rest must be an issued access token; for example,
  // d=ms-access-1 passes after one Token call.
  if (ticket.rfind("d=", 0) != 0 ||
      std::find(microsoft_tokens_.begin(), microsoft_tokens_.end(), ticket.substr(2)) == microsoft_tokens_.end())
    return refuse("bad_ticket");
  return Answer(200, nlohmann::ordered_json{{"IssueInstant", "2026-12-14T18:00:00Z"},
                                            {"Token", kUserToken},
                                            {"DisplayClaims", {{"xui", {{{"uhs", script_.user_hash}}}}}}}
                         .dump());
}

Answer SignInFake::xsts(const LoggedRequest& r) {
  auto body = json_body(r);
  std::lock_guard lock(mutex_);
  const auto& props = body ? body->value("Properties", nlohmann::json::object()) : nlohmann::json::object();
  const auto tokens = props.value("UserTokens", nlohmann::json::array());
  // Accepts exactly a one-element list holding the user token; extra entries are refused.
  if (tokens != nlohmann::json::array({kUserToken})) return refuse("bad_user_token");
  return Answer(200, nlohmann::ordered_json{{"Token", kXstsToken},
                                            {"DisplayClaims", {{"xui", {{{"uhs", script_.user_hash}}}}}}}
                         .dump());
}

Answer SignInFake::minecraft_login(const LoggedRequest& r) {
  auto body = json_body(r);
  std::lock_guard lock(mutex_);
  // With user hash h, the expected value is XBL3.0 x=h;xsts-token.
  const std::string expected = "XBL3.0 x=" + script_.user_hash + ";" + kXstsToken;
  if (!body || body->value("identityToken", "") != expected) return refuse("bad_identity");
  minecraft_tokens_.push_back("mc-access-" + std::to_string(minecraft_tokens_.size() + 1));
  nlohmann::ordered_json answer{{"username", "some-uuid"}, {"access_token", minecraft_tokens_.back()}};
  if (script_.minecraft_expires_in) answer["expires_in"] = *script_.minecraft_expires_in;
  return Answer(200, answer.dump());
}

Answer SignInFake::profile(const LoggedRequest& r) {
  std::lock_guard lock(mutex_);
  const std::string auth = r.header("Authorization");
  // auth.substr(7) drops the Bearer prefix; a missing header or an unknown token gives a 401 with
  // an empty body.
  if (auth.rfind("Bearer ", 0) != 0 ||
      std::find(minecraft_tokens_.begin(), minecraft_tokens_.end(), auth.substr(7)) == minecraft_tokens_.end())
    return Answer(401, "");
  nlohmann::ordered_json answer{{"id", script_.player_id}, {"name", script_.player_name}};
  // skins is added only when the script sets a list; an empty list still produces an empty skins
  // array.
  if (script_.skins) {
    auto skins = nlohmann::ordered_json::array();
    for (const auto& url : *script_.skins)
      skins.push_back({{"id", "skin"}, {"state", "ACTIVE"}, {"url", url}, {"variant", "CLASSIC"}});
    answer["skins"] = skins;
  }
  return Answer(200, answer.dump());
}

}  // namespace orvane::fakes
