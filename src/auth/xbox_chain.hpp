#pragma once
// Xbox Live user authentication, XSTS authorisation, the Minecraft services login and the
// Minecraft profile: a Microsoft access token in, the player's Minecraft session data out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/errors.hpp"
#include "core/http.hpp"
#include "core/secret.hpp"

namespace orvane::auth {

struct MinecraftSignIn {
  std::string account_id;      // normalized profile id
  std::string username;        // as received
  std::string minecraft_uuid;  // the same normalized id
  std::optional<std::string> skin_url;
  SecretText access_token;     // the Minecraft access token
  std::uint64_t expires_in = 0;
};

// The trimmed text as 32 lower-case hex digits: accepts 32 hex digits, 8-4-4-4-12, that form in
// braces, or after "urn:uuid:" (lower case only); else InvalidAnswer "Minecraft UUID".
AuthResult<std::string> normalize_minecraft_uuid(std::string_view text);

http::Request add_xbox_contract_header(http::Request request);

// The request bodies of steps 1 to 3, compact JSON with the keys in the services' order.
std::string xbox_user_body(const SecretText& ticket);
std::string xsts_body(const SecretText& user_token);
std::string minecraft_login_body(const SecretText& identity_token);

AuthResult<MinecraftSignIn> sign_in_with_xbox(const http::HttpClient& client, const SecretText& microsoft_access_token);

}  // namespace orvane::auth
