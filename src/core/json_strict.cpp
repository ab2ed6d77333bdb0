#include "core/json_strict.hpp"
