/*
 * Turns a Microsoft access token into a Minecraft session through four HTTP calls made in strict
 * order: the Xbox Live user token, the XSTS token with its user hash, the Minecraft login, and a
 * profile GET. Each POST body is compact JSON built with append_json_string and sent by
 * post_json_step. Each answer is parsed by a strict record reader that reports an absent field at
 * the record's end. Each secret that feeds the next step is wiped once its request has gone out.
 * The profile id and name are checked before everything is packed into MinecraftSignIn.
 */
#include "auth/xbox_chain.hpp"

#include <array>

#include "auth/endpoints.hpp"
#include "auth/token_requests.hpp"
#include "core/json_strict.hpp"
#include "core/text.hpp"

namespace orvane::auth {

namespace {

// A JSON string literal; tokens are ASCII, but any text is escaped correctly.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Iterating as unsigned char makes bytes from 0x80 up compare as large values instead of
  // negative ones, so they are not taken for control bytes.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

std::string with_reserve(std::size_t n) {
  std::string s;
  s.reserve(n);  // never reallocated while it holds a token
  return s;
}

struct XboxUserResponse {
  SecretText token;
};
struct XstsResponse {
  SecretText token;
  std::vector<std::string> user_hashes;  // uhs of each xui claim, in order
};
struct MinecraftLoginResponse {
  SecretText access_token;
  // Copied from the login answer as an unsigned 64-bit count, with no range check beyond what
  // as_u64 enforces.
  std::uint64_t expires_in = 0;
};
struct MinecraftProfile {
  std::string id;
  std::string name;
  std::vector<std::string> skin_urls;
};

// v is the slot that record_fields found for key, or null when the key was absent. record is
// passed only so the missing-field error can point at that record's end.
Result<std::string> required_string(const json::Value& record, const json::Value* v, std::string_view key) {
  if (!v) return std::unexpected(json::missing_field(key, json::record_end(record)));
  return json::as_string(*v);
}

Result<XboxUserResponse> read_xbox_user(const json::Value& v) {
  static constexpr std::array<std::string_view, 1> kKeys{"Token"};
  // The slots come back in kKeys order, so (*f)[0] is Token. The expecting text names the expected
  // shape in parse errors.
  auto f = json::record_fields(v, kKeys, {.expecting = "struct XboxUserResponse"});
  if (!f) return std::unexpected(f.error());
  auto token = required_string(v, (*f)[0], "Token");
  if (!token) return std::unexpected(token.error());
  return XboxUserResponse{SecretText(std::move(*token))};
}

Result<std::string> read_user_claim(const json::Value& v) {
  static constexpr std::array<std::string_view, 2> kKeys{"uhs", "xid"};
  auto f = json::record_fields(v, kKeys, {.expecting = "struct XstsUserClaim"});
  if (!f) return std::unexpected(f.error());
  auto uhs = required_string(v, (*f)[0], "uhs");
  if (!uhs) return uhs;
  // xid is optional and may be JSON null. When it holds a value, that value must read as a string,
  // but it is then discarded; only uhs is returned.
  if (const json::Value* xid = (*f)[1]; xid && !xid->is_null()) {
    if (auto x = json::as_string(*xid); !x) return std::unexpected(x.error());
  }
  return uhs;
}

Result<XstsResponse> read_xsts(const json::Value& v) {
  static constexpr std::array<std::string_view, 2> kKeys{"Token", "DisplayClaims"};
  static constexpr std::array<std::string_view, 1> kClaimKeys{"xui"};
  auto f = json::record_fields(v, kKeys, {.expecting = "struct XstsResponse"});
  if (!f) return std::unexpected(f.error());
  auto token = required_string(v, (*f)[0], "Token");
  if (!token) return std::unexpected(token.error());
  XstsResponse r{SecretText(std::move(*token)), {}};
  const json::Value* claims = (*f)[1];
  // DisplayClaims and its xui list are both required. An empty xui list parses here and is
  // rejected later by sign_in_with_xbox.
  if (!claims) return std::unexpected(json::missing_field("DisplayClaims", json::record_end(v)));
  auto c = json::record_fields(*claims, kClaimKeys, {.expecting = "struct XstsDisplayClaims"});
  if (!c) return std::unexpected(c.error());
  if (!(*c)[0]) return std::unexpected(json::missing_field("xui", json::record_end(*claims)));
  auto items = json::list_items(*(*c)[0]);
  if (!items) return std::unexpected(items.error());
  // A single malformed claim fails the whole answer. The hashes keep list order, so front() is the
  // first xui entry.
  for (const auto& item : *items) {
    auto uhs = read_user_claim(item);
    if (!uhs) return std::unexpected(uhs.error());
    r.user_hashes.push_back(std::move(*uhs));
  }
  return r;
}

Result<MinecraftLoginResponse> read_minecraft_login(const json::Value& v) {
  static constexpr std::array<std::string_view, 2> kKeys{"access_token", "expires_in"};
  auto f = json::record_fields(v, kKeys, {.expecting = "struct MinecraftLoginResponse"});
  if (!f) return std::unexpected(f.error());
  auto token = required_string(v, (*f)[0], "access_token");
  if (!token) return std::unexpected(token.error());
  MinecraftLoginResponse r{SecretText(std::move(*token)), 0};
  // expires_in is required, and it is read as an unsigned 64-bit number, not a string.
  if (!(*f)[1]) return std::unexpected(json::missing_field("expires_in", json::record_end(v)));
  auto expires = json::as_u64(*(*f)[1]);
  if (!expires) return std::unexpected(expires.error());
  r.expires_in = *expires;
  return r;
}

Result<MinecraftProfile> read_minecraft_profile(const json::Value& v) {
  static constexpr std::array<std::string_view, 3> kKeys{"id", "name", "skins"};
  static constexpr std::array<std::string_view, 1> kSkinKeys{"url"};
  auto f = json::record_fields(v, kKeys, {.expecting = "struct MinecraftProfile"});
  if (!f) return std::unexpected(f.error());
  MinecraftProfile p;
  auto id = required_string(v, (*f)[0], "id");
  if (!id) return std::unexpected(id.error());
  p.id = std::move(*id);
  auto name = required_string(v, (*f)[1], "name");
  if (!name) return std::unexpected(name.error());
  p.name = std::move(*name);
  // An absent skins key leaves skin_urls empty. When skins is present, every entry must be a
  // record that has a url string.
  if (const json::Value* skins = (*f)[2]) {
    auto items = json::list_items(*skins);  // null is not a list: the answer is invalid
    if (!items) return std::unexpected(items.error());
    for (const auto& skin : *items) {
      auto s = json::record_fields(skin, kSkinKeys, {.expecting = "struct MinecraftSkin"});
      if (!s) return std::unexpected(s.error());
      auto url = required_string(skin, (*s)[0], "url");
      if (!url) return std::unexpected(url.error());
      p.skin_urls.push_back(std::move(*url));
    }
  }
  return p;
}

// Every call gets a JSON Content-Type header. Only when contract_header is set does it also get
// the x-xbl-contract-version header, which is true for the two Xbox steps and false for the
// Minecraft login. The service label names the step in any error from send_service_request.
AuthResult<ServiceAnswer> post_json_step(const http::HttpClient& client, std::string_view url, std::string body,
                                         bool contract_header, std::string_view service) {
  http::Request request;
  request.method = "POST";
  request.url = std::string(url);
  request.headers.push_back(http::Header{"Content-Type", "application/json"});
  request.body = std::move(body);
  if (contract_header) request = add_xbox_contract_header(std::move(request));
  return send_service_request(client, std::move(request), service);
}

}  // namespace

// The trimmed length picks the accepted form: 32 is bare hex, 36 is hyphenated, 38 is braced, and
// 45 is "urn:uuid:" (9 chars) plus the 36-char form. Any other length fails without parsing.
// text::uuid_simple then writes the parsed GUID in the canonical form.
AuthResult<std::string> normalize_minecraft_uuid(std::string_view raw) {
  const auto invalid = [] { return auth_fail(AuthError::invalid_answer(label::kMinecraftUuid)); };
  std::string_view t = text::trim_view(raw);
  std::optional<std::string> canonical;
  if (t.size() == 45) {
    // Only the lower-case URN prefix; the rest must be the hyphenated form.
    if (!t.starts_with("urn:uuid:")) return invalid();
    canonical = text::parse_guid(t.substr(9));
  } else if (t.size() == 32 || t.size() == 36 || t.size() == 38) {
    canonical = text::parse_guid(t);
  }
  if (!canonical) return invalid();
  return text::uuid_simple(*canonical);
}

// Appends without checking for an existing header of the same name; post_json_step adds it at most
// once per request.
http::Request add_xbox_contract_header(http::Request request) {
  request.headers.push_back(http::Header{"x-xbl-contract-version", "1"});
  return request;
}

// The escaped ticket sits between SiteName and RelyingParty. The returned body carries the ticket
// in plain text, so it holds the same secret as the ticket.
std::string xbox_user_body(const SecretText& ticket) {
  std::string out = with_reserve(ticket.size() + 256);
  out += R"({"Properties":{"AuthMethod":"RPS","SiteName":)";
  append_json_string(out, endpoints::kXboxSiteName);
  out += R"(,"RpsTicket":)";
  append_json_string(out, ticket.view());
  out += R"(},"RelyingParty":)";
  append_json_string(out, endpoints::kXboxRelyingParty);
  out += R"(,"TokenType":"JWT"})";
  return out;
}

// The user token becomes the only element of the UserTokens array, and the sandbox is fixed at
// RETAIL.
std::string xsts_body(const SecretText& user_token) {
  std::string out = with_reserve(user_token.size() + 256);
  out += R"({"Properties":{"SandboxId":"RETAIL","UserTokens":[)";
  append_json_string(out, user_token.view());
  out += R"(]},"RelyingParty":)";
  append_json_string(out, endpoints::kMinecraftRelyingParty);
  out += R"(,"TokenType":"JWT"})";
  return out;
}

// The identity token arrives already built by step 3, as "XBL3.0 x=<hash>;<token>", and is only
// escaped here.
std::string minecraft_login_body(const SecretText& identity_token) {
  std::string out = with_reserve(identity_token.size() + 64);
  out += R"({"identityToken":)";
  append_json_string(out, identity_token.view());
  out += '}';
  return out;
}

// Each step runs in its own block, so its answer and temporaries are gone before the next one
// starts. The first failing step returns its error as is, without a retry, and later steps never
// run.
AuthResult<MinecraftSignIn> sign_in_with_xbox(const http::HttpClient& client,
                                              const SecretText& microsoft_access_token) {
  // Step 1: Xbox Live user token.
  SecretText user_token;
  {
    // The ticket is "d=" followed by the access token. The two extra bytes reserved fit the prefix
    // exactly.
    std::string t = with_reserve(microsoft_access_token.size() + 2);
    t += "d=";
    t += microsoft_access_token.view();
    SecretText ticket(std::move(t));
    auto answer = post_json_step(client, endpoints::kXboxUserUrl, xbox_user_body(ticket), true, label::kXboxLive);
    if (!answer) return std::unexpected(answer.error());
    auto user = read_service_answer<XboxUserResponse>(*answer, label::kXboxLive, read_xbox_user);
    if (!user) return std::unexpected(user.error());
    user_token = std::move(user->token);
  }

  // Step 2: XSTS token and user hash.
  SecretText xsts_token;
  std::string user_hash;
  {
    auto answer = post_json_step(client, endpoints::kXstsUrl, xsts_body(user_token), true, label::kXsts);
    // The token is wiped right after the send, before the answer is checked, so it is cleared on
    // the error paths as well as on success.
    user_token.wipe();
    if (!answer) return std::unexpected(answer.error());
    auto xsts = read_service_answer<XstsResponse>(*answer, label::kXsts, read_xsts);
    if (!xsts) return std::unexpected(xsts.error());
    // Only the first user hash is used; an XSTS answer with no xui entries cannot form the
    // identity below.
    if (xsts->user_hashes.empty()) return auth_fail(AuthError::invalid_answer(label::kXsts));
    user_hash = std::move(xsts->user_hashes.front());
    xsts_token = std::move(xsts->token);
  }

  // Step 3: the Minecraft access token.
  SecretText minecraft_token;
  std::uint64_t expires_in = 0;
  {
    // For example, hash "abc" and token "T" give "XBL3.0 x=abc;T". The fixed text is 10 bytes,
    // which the 16 extra bytes cover.
    std::string t = with_reserve(user_hash.size() + xsts_token.size() + 16);
    t += "XBL3.0 x=";
    t += user_hash;
    t += ';';
    t += xsts_token.view();
    SecretText identity(std::move(t));
    // Once the XSTS token has been copied into identity it is wiped; identity in turn is wiped
    // after its request is sent.
    xsts_token.wipe();
    auto answer = post_json_step(client, endpoints::kMinecraftLoginUrl, minecraft_login_body(identity), false,
                                 label::kMinecraftServices);
    identity.wipe();
    if (!answer) return std::unexpected(answer.error());
    auto login = read_service_answer<MinecraftLoginResponse>(*answer, label::kMinecraftServices, read_minecraft_login);
    if (!login) return std::unexpected(login.error());
    minecraft_token = std::move(login->access_token);
    expires_in = login->expires_in;
  }

  // Step 4: the profile. 404 means no Java Edition profile, whatever the body says.
  http::Request request = http::get(std::string(endpoints::kMinecraftProfileUrl));
  {
    // "Bearer " is 7 bytes, inside the 8 extra bytes reserved.
    std::string bearer = with_reserve(minecraft_token.size() + 8);
    bearer += "Bearer ";
    bearer += minecraft_token.view();
    request.headers.push_back(http::Header{"Authorization", std::move(bearer)});
  }
  auto answer = send_service_request(client, std::move(request), label::kMinecraftProfile);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 404) return auth_fail(AuthErrorKind::NoMinecraftProfile);
  auto profile = read_service_answer<MinecraftProfile>(*answer, label::kMinecraftProfile, read_minecraft_profile);
  if (!profile) return std::unexpected(profile.error());

  // Step 5: the result.
  auto uuid = normalize_minecraft_uuid(profile->id);
  if (!uuid) return std::unexpected(uuid.error());
  // Size counts bytes, not characters. A name longer than 64 bytes or made only of whitespace is
  // refused, and an accepted name is stored untrimmed.
  if (profile->name.size() > 64 || text::trim_view(profile->name).empty())
    return auth_fail(AuthError::invalid_answer(label::kMinecraftProfile));
  MinecraftSignIn result;
  // account_id is a copy and must be taken before minecraft_uuid moves out of *uuid, or account_id
  // would receive a moved-from string.
  result.account_id = *uuid;
  result.minecraft_uuid = std::move(*uuid);
  result.username = std::move(profile->name);
  // Only the first skin URL is kept; with no skins, skin_url stays empty.
  if (!profile->skin_urls.empty()) result.skin_url = std::move(profile->skin_urls.front());
  result.access_token = std::move(minecraft_token);
  result.expires_in = expires_in;
  return result;
}

}  // namespace orvane::auth
