#pragma once
// Loopback fake of Mojang's Java runtimes: the index on the launcher metadata host, one
// manifest per component and every file on the data host, all generated at test time.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"

namespace orvane::fakes {

struct RuntimeFile {
  std::string key;             // the manifest's relative path
  std::string type = "file";   // "file", "directory", "link"
  std::string body;            // of a file
  bool executable = false;
};

struct ServedRuntime {
  std::string component;
  std::string version_name;
  std::string manifest_path;                      // URL path of the manifest
  std::map<std::string, std::string> file_paths;  // key -> URL path of a file
  nlohmann::ordered_json manifest;                // as served
};

// The machine's JDK (openjdk-17) home, or empty when it is not installed.
std::string machine_jdk_home();

// A small runtime whose bin/java is a script that execs the machine's JDK, with a shared
// library, a jar, a nested file, folders and a link.
std::vector<RuntimeFile> small_runtime_files();

// Serves the runtime and adds `component` to the index under `platform` (other components
// already served stay listed). `edit` may change the manifest before it is served.
ServedRuntime serve_java_runtime(FakeServer& fake, const std::string& component, const std::vector<RuntimeFile>& files,
                                 const std::string& platform = "linux",
                                 const std::function<void(nlohmann::ordered_json&)>& edit = {});

}  // namespace orvane::fakes
