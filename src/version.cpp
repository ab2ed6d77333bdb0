/*
 * Exposes the build's version string through a plain function call.
 */
#include "orvane/build_config.hpp"

namespace orvane {
const char* launcher_version() { return build::kVersion; }
}  // namespace orvane
