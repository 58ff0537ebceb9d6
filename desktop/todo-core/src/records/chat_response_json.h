#pragma once
// Reading a chat-completion answer. Members of other names are skipped at every level; `choices`
// must hold exactly one element (an empty array fails, and so does a second choice). Roles and
// finish reasons are free text here: the extraction judges them.

#include <string_view>

#include "base/result.h"
#include "records/chat_response.h"

namespace larkwell {

// The whole body: one value, then only white space.
Result<chat::Response> parse_chat_response(std::string_view text);

}  // namespace larkwell
