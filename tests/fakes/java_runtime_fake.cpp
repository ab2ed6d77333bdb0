/*
 * Generates and serves a fake Java runtime distribution. Each RuntimeFile becomes a manifest
 * entry, file bodies are served at /v1/objects/<sha1>/<name>, and the manifest is served at a path
 * derived from the component and platform. A per-server index, shared across calls behind a mutex,
 * gathers every component served so far and is answered again, whole, at one fixed path after each
 * call.
 */
#include "fakes/java_runtime_fake.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/files.hpp"

namespace orvane::fakes {

namespace {

constexpr const char* kIndexPath = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// One index per fake server, grown as components are served.
std::mutex index_mu;
// Keyed by server address and port, and shared by every caller of serve_java_runtime, hence
// index_mu.
std::map<std::pair<const FakeServer*, int>, nlohmann::ordered_json> indexes;

}  // namespace

// Tries the two fixed homes in order and returns the first whose bin/java exists.
std::string machine_jdk_home() {
  for (const char* home : {"/usr/lib/jvm/java-17-openjdk-amd64", "/usr/lib/jvm/openjdk-17"})
    if (std::filesystem::exists(std::string(home) + "/bin/java")) return home;
  return {};
}

std::vector<RuntimeFile> small_runtime_files() {
  const std::string jdk = machine_jdk_home();
  return {
      {"bin", "directory", "", false},
      {"bin/java", "file", "#!/bin/sh\nexec '" + jdk + "/bin/java' \"$@\"\n", true},
      {"legal", "directory", "", false},
      {"legal/LICENSE", "link", "", false},
      {"lib", "directory", "", false},
      {"lib/amd64/libjava.so", "file", std::string(70000, 's'), true},
      {"lib/rt.jar", "file", "PK\x05\x06" + std::string(18, '\0'), false},
      {"lib/security/cacerts", "file", "certs", false},
      {"release", "file", "JAVA_VERSION=\"fake\"\n", false},
  };
}

ServedRuntime serve_java_runtime(FakeServer& fake, const std::string& component, const std::vector<RuntimeFile>& files,
                                 const std::string& platform,
                                 const std::function<void(nlohmann::ordered_json&)>& edit) {
  ServedRuntime served;
  served.component = component;
  served.version_name = "fake-" + component;
  nlohmann::ordered_json manifest = {{"files", nlohmann::ordered_json::object()}};
  for (const auto& f : files) {
    nlohmann::ordered_json entry = {{"type", f.type}};
    if (f.type == "file") {
      const std::string sha1 = files::sha1_hex(f.body);
      const std::string path = "/v1/objects/" + sha1 + "/" + std::filesystem::path(f.key).filename().string();
      served.file_paths[f.key] = path;
      // Only the raw download carries the real digest and a URL whose path the fake serves; the
      // lzma download is a placeholder.
      entry["downloads"] = {{"lzma", {{"sha1", "0"}, {"size", 1}, {"url", "https://piston-data.mojang.com/none"}}},
                            {"raw", {{"sha1", sha1}, {"size", f.body.size()}, {"url", "https://piston-data.mojang.com" + path}}}};
      entry["executable"] = f.executable;
      fake.serve_bytes(path, f.body);
    } else if (f.type == "link") {
      entry["target"] = "../somewhere";
    }
    manifest["files"][f.key] = entry;
  }
  if (edit) edit(manifest);
  served.manifest = manifest;
  // Hashing component and platform together gives each pair its own manifest path.
  served.manifest_path = "/v1/packages/" + files::sha1_hex(component + platform) + "/manifest.json";
  fake.answer("GET", served.manifest_path, {200, manifest.dump()});

  std::lock_guard lock(index_mu);
  auto& index = indexes[{&fake, fake.port()}];
  // A fresh index starts with an empty gamecore object; a repeat call for the same platform and
  // component replaces that component's one-entry array.
  if (index.is_null()) index = {{"gamecore", nlohmann::ordered_json::object()}};
  index[platform][component] = nlohmann::ordered_json::array(
      {{{"availability", {{"group", 1}, {"progress", 100}}},
        {"manifest", {{"sha1", "0"}, {"size", 1}, {"url", "https://piston-meta.mojang.com" + served.manifest_path}}},
        {"version", {{"name", served.version_name}, {"released", "2026-01-01T00:00:00+00:00"}}}}});
  fake.answer("GET", kIndexPath, {200, index.dump()});
  return served;
}

}  // namespace orvane::fakes
