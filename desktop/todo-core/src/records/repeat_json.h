#pragma once
// JSON forms of the repeat records: the `repeat` and `repeat_completion` column texts and the task
// members `repeat` and `repeatCompletion`. Both records refuse members they do not have.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/repeat.h"

namespace larkwell {

// Writers append compact JSON, every member written; the optional forms write "null" for none.
void serialize_repeat_rule(const RepeatRule& rule, std::string& out);
void serialize_repeat_completion(const RepeatCompletion& completion, std::string& out);
void serialize_optional_repeat_rule(const std::optional<RepeatRule>& rule, std::string& out);
void serialize_optional_repeat_completion(const std::optional<RepeatCompletion>& completion,
                                          std::string& out);

// Readers stand before a value and leave the reader behind it.
Result<RepeatUnit> deserialize_repeat_unit(json_in::Reader& reader);
Result<RepeatMode> deserialize_repeat_mode(json_in::Reader& reader);
Result<RepeatRule> deserialize_repeat_rule(json_in::Reader& reader);
Result<RepeatCompletion> deserialize_repeat_completion(json_in::Reader& reader);
Result<std::optional<RepeatRule>> deserialize_optional_repeat_rule(json_in::Reader& reader);
Result<std::optional<RepeatCompletion>> deserialize_optional_repeat_completion(json_in::Reader& reader);

// Whole column texts ("null" is none): one value, then only white space.
Result<std::optional<RepeatRule>> parse_repeat_rule_json(std::string_view text);
Result<std::optional<RepeatCompletion>> parse_repeat_completion_json(std::string_view text);

}  // namespace larkwell
