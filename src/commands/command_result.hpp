#pragma once
// What every command body answers: a JSON value for the page, or an error whose outermost
// sentence the page shows.

#include "commands/dto.hpp"
#include "core/result.hpp"
#include "lib/app_state.hpp"
#include "lib/config_model.hpp"

namespace orvane {

using CommandResult = Result<Json>;

}  // namespace orvane
