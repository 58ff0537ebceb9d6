#pragma once
// The error answer of the sign-in poll: the failure's user message and whether the front end may
// poll again by itself. The failure's code stays behind.

#include <string>
#include <string_view>

#include "json/value.h"

namespace larkwell {

struct CommandErrorAnswer {
  std::string message;
  bool retryable = false;

  bool operator==(const CommandErrorAnswer&) const = default;
};

// True exactly for "service_unavailable", "rate_limited", "network" and "timeout", compared
// byte for byte over the whole text.
bool is_retryable_official_code(std::string_view code);
// A failed poll (its code and message) as the answer: the message moved over unchanged.
CommandErrorAnswer classify_official_error_retryable(std::string_view code, std::string message);

// {"message","retryable"}
std::string encode_command_error_answer(const CommandErrorAnswer& answer);
// The same as a value, for a command's error result.
json::SortedValue command_error_answer_value(const CommandErrorAnswer& answer);

}  // namespace larkwell
