#pragma once
// One scripted fake of the four sign-in hosts: the Microsoft token endpoint, Xbox Live user
// authentication, XSTS and the Minecraft services (login and profile), on one FakeServer.
// Each step checks that it got the token the step before issued (else 401), so a chain that
// passes the wrong token fails here as it would against the real services.
//
//   fakes::SignInFake signin;
//   auto auth = ...; auth->http.transport = signin.transport();
//   signin.update([](auto& s) { s.refresh_token = "rotated"; });
//   signin.server().fault("POST", fakes::SignInFake::path(fakes::SignInStep::Xsts), Fault::answering(401));

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"

namespace orvane::fakes {

enum class SignInStep { Token, XboxUser, Xsts, MinecraftLogin, Profile };

struct SignInScript {
  std::string player_id = "5b0d7e129a4c4e8bb1f32c6d8e0a4f97";  // as the profile answers it
  std::string player_name = "Steve";
  std::optional<std::vector<std::string>> skins = std::vector<std::string>{
      "http://textures.minecraft.net/texture/5b0d7e12"};  // nullopt: no "skins" key
  std::uint64_t microsoft_expires_in = 3600;
  std::optional<std::string> refresh_token = "refresh-1";  // what the token endpoint hands out; nullopt: none
  std::optional<std::uint64_t> minecraft_expires_in = 86400;  // nullopt: key left out
  std::string user_hash = "2535405290";
};

class SignInFake {
 public:
  SignInFake();
  SignInFake(const SignInFake&) = delete;
  SignInFake& operator=(const SignInFake&) = delete;

  static std::string path(SignInStep step);
  static std::string method(SignInStep step);

  FakeServer& server() { return server_; }
  orvane::http::TestTransport transport() const { return server_.transport(); }

  SignInScript script() const;
  void update(const std::function<void(SignInScript&)>& change);
  // A fixed answer for a step instead of the scripted one.
  void answer(SignInStep step, Answer answer);
  void fault(SignInStep step, Fault fault);
  std::size_t count(SignInStep step) const;
  std::vector<LoggedRequest> requests(SignInStep step) const;

  // Tokens issued so far: the Microsoft access token of the n-th token answer is
  // "ms-access-<n>", the Minecraft one "mc-access-<n>" (n from 1).
  std::string last_minecraft_token() const;

 private:
  Answer token(const LoggedRequest& r);
  Answer xbox_user(const LoggedRequest& r);
  Answer xsts(const LoggedRequest& r);
  Answer minecraft_login(const LoggedRequest& r);
  Answer profile(const LoggedRequest& r);
  void route(SignInStep step, std::function<Answer(const LoggedRequest&)> scripted);

  mutable std::mutex mutex_;
  SignInScript script_;
  std::vector<std::optional<Answer>> fixed_ = std::vector<std::optional<Answer>>(5);
  std::vector<std::string> microsoft_tokens_;
  std::vector<std::string> minecraft_tokens_;
  FakeServer server_;  // last: it stops (and its handlers end) before the rest goes
};

}  // namespace orvane::fakes
