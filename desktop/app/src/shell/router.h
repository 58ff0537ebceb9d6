#pragma once
// Every command of the front end enters here and is found in one sorted table, which holds exactly
// the commands this program answers. A new command is one row of that table beside its handler's
// header in its feature folder.

#include <string_view>
#include <vector>

#include "platform/invoke.h"

namespace larkwell {

// The framework's invoke handler: whether the request was taken (answered now or by a job).
bool route_invoke(platform::InvokeRequest& request);

// The command table; a name it does not hold is left unanswered and reported as not taken.
bool answer_from_command_table(platform::InvokeRequest& request);

std::vector<std::string_view> command_table_names();

}  // namespace larkwell
