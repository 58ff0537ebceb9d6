#pragma once
// Every command of the front end enters here: the families with their own dispatchers first, then
// the command table, which holds exactly the commands this program answers.

#include <string_view>
#include <vector>

#include "platform/invoke.h"

namespace larkwell {

// The framework's invoke handler: whether the request was taken (answered now or by a job).
bool route_invoke(platform::InvokeRequest& request);

// The command table; a name it does not hold is left unanswered and reported as not taken.
bool generated_invoke_handler(platform::InvokeRequest& request);

std::vector<std::string_view> command_table_names();

}  // namespace larkwell
