#pragma once
// launcher.json texts shared by the model and store tests.

#include <string_view>

namespace orvane::testing {

// The default configuration exactly as written: two-space indent, no final newline.
inline constexpr std::string_view kDefaultConfigText = R"json({
  "schemaVersion": 3,
  "activeAccountId": null,
  "activeProfileId": "fabric-1-21-11",
  "accounts": [],
  "profiles": [
    {
      "id": "fabric-1-21-11",
      "name": "ORVANE Custom 1.21.11",
      "minecraftVersion": "1.21.11",
      "loader": "fabric",
      "performancePack": "sodium",
      "installedVersionId": null,
      "installed": false,
      "requiredJavaMajor": 21,
      "memoryOverrideMb": null,
      "jvmPresetOverride": null,
      "customJvmArgs": null,
      "lastPlayedAt": null
    }
  ],
  "settings": {
    "onGameStart": "minimize",
    "autoUpdate": true,
    "automaticMemory": true,
    "maxMemoryMb": 6144,
    "minMemoryMb": 512,
    "jvmPreset": "automatic",
    "customJvmArgs": "",
    "managedJava": true,
    "customJavaPaths": {},
    "keepLauncherOpen": true,
    "showSnapshots": false,
    "reduceMotion": false,
    "backupBeforeRepair": true,
    "resolution": "auto",
    "fullscreen": false,
    "locale": "pl-PL"
  }
})json";

}  // namespace orvane::testing
