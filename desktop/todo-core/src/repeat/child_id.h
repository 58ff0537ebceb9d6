#pragma once
// The identifier of a repeating task's next instance, a pure function of the task's own
// identifier: every device derives the same one, and a link received by sync or read from a backup
// can be recomputed and compared.

#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell {

inline constexpr std::string_view kRepeatSourceIdInvalid = "重复来源标识无效";

// A version-8 UUID, lower-case hyphenated, made from two 64-bit FNV-1a hashes of
// "larkwell-repeat-child-v1:" and the source UUID in lower-case hyphenated form. Any written form
// of the same source UUID gives the same result.
Result<std::string> derive_repeat_child_id(std::string_view source_id);

}  // namespace larkwell
