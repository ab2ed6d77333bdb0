#pragma once
// The community host's update feed and packages, on a loopback FakeServer, and Debian's
// `minisign` for throwaway keys and signatures made at test time.
//
//   orvane::fakes::Minisign keys(dir);               // minisign -G -W
//   orvane::fakes::UpdateFeed feed;
//   feed.set_package("orvane-next", bytes);
//   feed.set_feed(orvane::fakes::UpdateFeed::entry("0.1.8", feed.package_url("orvane-next"),
//                                                  keys.sign(file, "version:0.1.8\tplatform:linux-x86_64")));

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"

namespace orvane::fakes {

class Minisign {
 public:
  // Whether Debian's minisign is on PATH.
  static bool available();
  // Generates a key pair without a password in `dir`.
  explicit Minisign(std::filesystem::path dir);

  // Base64 of the whole public-key file: what the launcher is built with.
  std::string public_key() const;
  // Base64 of the whole .minisig file for `file`; `legacy` signs the file itself ("Ed")
  // instead of its BLAKE2b-512 digest ("ED").
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const;

  // "version:<v>\tplatform:linux-x86_64", the trusted comment of a bound package.
  static std::string bound_comment(std::string_view version, std::string_view platform = "linux-x86_64");

 private:
  std::filesystem::path dir_;
};

class UpdateFeed {
 public:
  UpdateFeed();

  FakeServer& server() { return server_; }
  orvane::http::TestTransport transport() const { return server_.transport(); }

  // https://<community host>/downloads/latest.json, the launcher's endpoint.
  static std::string feed_url();
  static std::string package_url(std::string_view name);

  // A feed with a platforms entry for linux-x86_64 only.
  static nlohmann::json entry(std::string_view version, std::string_view url, std::string_view signature);

  void set_feed(const nlohmann::json& feed);
  void set_feed_answer(Answer answer);
  void set_package(std::string_view name, std::string bytes);
  std::size_t feed_requests() const;
  std::size_t package_requests(std::string_view name) const;

 private:
  FakeServer server_;
};

}  // namespace orvane::fakes
