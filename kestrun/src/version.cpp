/*
 * Returns the library version string kVersion.
 */
#include "kestrun/version.hpp"

namespace kestrun {
const char* version() { return kVersion; }
}  // namespace kestrun
