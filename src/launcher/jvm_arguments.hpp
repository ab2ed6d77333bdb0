#pragma once
// The launcher's own JVM options of one launch: heap sizes, the fixed collector options and
// the player's custom arguments, de-duplicated by option key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/config_model.hpp"

namespace orvane::launcher {

// Splits a custom argument text like a command line: double quotes group and are dropped,
// \" inside quotes is a quote, white space (Unicode) separates outside quotes.
Result<std::vector<std::string>> split_custom_jvm_args(std::string_view text);

// The text before the first "=", ASCII letters lowered.
std::string jvm_option_key(std::string_view option);

// Uses the hardware's recommended memory for the presets that follow it.
Result<std::vector<std::string>> build_jvm_arguments(const GameProfile& profile, const LauncherSettings& settings);
Result<std::vector<std::string>> build_jvm_arguments(const GameProfile& profile, const LauncherSettings& settings,
                                                     std::uint32_t recommended_memory_mb);

}  // namespace orvane::launcher
