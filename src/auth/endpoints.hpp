/*
 * Names the hosts and paths the sign-in talks to, and the fixed values it sends to the Xbox Live
 * and Minecraft services.
 */
#pragma once
// Hosts, paths and fixed values of the Microsoft, Xbox Live and Minecraft services.

#include <string_view>

namespace orvane::auth::endpoints {

inline constexpr std::string_view kMicrosoftLoginHost = "login.microsoftonline.com";
inline constexpr std::string_view kXboxUserHost = "user.auth.xboxlive.com";
inline constexpr std::string_view kXstsHost = "xsts.auth.xboxlive.com";
inline constexpr std::string_view kMinecraftServicesHost = "api.minecraftservices.com";

inline constexpr std::string_view kAuthorizePath = "/consumers/oauth2/v2.0/authorize";
inline constexpr std::string_view kTokenPath = "/consumers/oauth2/v2.0/token";
inline constexpr std::string_view kXboxUserPath = "/user/authenticate";
inline constexpr std::string_view kXstsPath = "/xsts/authorize";
inline constexpr std::string_view kMinecraftLoginPath = "/authentication/login_with_xbox";
inline constexpr std::string_view kMinecraftProfilePath = "/minecraft/profile";

// Each full URL is its host joined to its path. open_microsoft_login compares a login address's
// host with the host parsed from kAuthorizeUrl, and its path with kAuthorizePath, so those two
// must stay in agreement.
inline constexpr std::string_view kAuthorizeUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize";
inline constexpr std::string_view kTokenUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/token";
inline constexpr std::string_view kXboxUserUrl = "https://user.auth.xboxlive.com/user/authenticate";
inline constexpr std::string_view kXstsUrl = "https://xsts.auth.xboxlive.com/xsts/authorize";
inline constexpr std::string_view kMinecraftLoginUrl = "https://api.minecraftservices.com/authentication/login_with_xbox";
inline constexpr std::string_view kMinecraftProfileUrl = "https://api.minecraftservices.com/minecraft/profile";

// Step 1 names its own host as the site; the two relying parties are fixed by the services.
inline constexpr std::string_view kXboxSiteName = kXboxUserHost;
inline constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kMinecraftRelyingParty = "rp://api.minecraftservices.com/";

// Two scopes separated by one space, which authorize_url sends as the scope parameter.
inline constexpr std::string_view kScope = "XboxLive.signin XboxLive.offline_access";

}  // namespace orvane::auth::endpoints
