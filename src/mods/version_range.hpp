#pragma once
// The small range language in which Fabric mods state the Minecraft versions they accept.

#include <string_view>

#include "core/json_strict.hpp"

namespace orvane::mods {

enum class RangeOutcome { satisfied, not_satisfied, undecidable };

// One range text ("*", ">=1.20 <1.21", "1.20.x || 1.21.x", "~1.21", "^1.19", "1.21") against a version.
RangeOutcome eval_version_predicate(std::string_view range, std::string_view minecraft_version);
// The `minecraft` member of `depends`: a range text or a list of them; anything else is undecidable.
RangeOutcome eval_minecraft_dependency(const json::Value& value, std::string_view minecraft_version);

}  // namespace orvane::mods
