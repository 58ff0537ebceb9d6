#pragma once
// Reading a repeat rule from a task input: strictly (every member but `until` required, a member
// of any other name refused), checking JSON kinds and integer widths only.

#include "base/result.h"
#include "json/read.h"
#include "records/repeat.h"

namespace larkwell {

inline constexpr json::EnumText<RepeatUnit> repeat_unit_texts[] = {{"day", RepeatUnit::day},
                                                                   {"week", RepeatUnit::week},
                                                                   {"month", RepeatUnit::month},
                                                                   {"year", RepeatUnit::year}};
inline constexpr json::EnumText<RepeatMode> repeat_mode_texts[] = {{"fixed", RepeatMode::fixed},
                                                                   {"completion", RepeatMode::completion}};

// An object by member name or an array of exactly seven elements; anything else is refused
// against "struct RepeatRule".
Result<RepeatRule> read_repeat_rule(const json::Value& value);

}  // namespace larkwell
