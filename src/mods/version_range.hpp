#pragma once
// Minecraft version ranges of fabric.mod.json, judged as Fabric Loader judges them: SemVer 2.0.0
// order with missing components counted as 0, "1.20-" as the lowest pre-release of 1.20, x/X/*
// wildcards, space-separated predicates that must all hold, a list of which any may hold.

#include <optional>
#include <string>
#include <string_view>

#include "core/json_strict.hpp"

namespace orvane::mods {

// invalid: the loader refuses the metadata itself (an operator without a version, a wildcard
// behind a comparison, a list holding a non-text); the mod never loads.
enum class RangeOutcome { satisfied, not_satisfied, undecidable, invalid };

// The game version as the loader names it: releases as they are, "1.20.5-pre1" as
// "1.20.5-beta.1", "1.21-rc1" as "1.21-rc.1". Snapshots and other names give none.
std::optional<std::string> loader_game_version(std::string_view minecraft_version);

// One range text ("*", ">=1.20 <1.21", "~1.21", "^1.19", "1.21.x", "1.21") against a version.
RangeOutcome eval_version_predicate(std::string_view range, std::string_view minecraft_version);
// The `minecraft` member of `depends`: a range text or a list of them.
RangeOutcome eval_minecraft_dependency(const json::Value& value, std::string_view minecraft_version);

}  // namespace orvane::mods
