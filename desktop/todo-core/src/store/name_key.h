#pragma once
// Categories and customers are matched without regard to case or surrounding white space: their
// display settings are kept under this key.

#include <string>
#include <string_view>

#include "base/text.h"

namespace larkwell {

// The name trimmed of Unicode white space and lower-cased (full Unicode lower-casing).
inline std::string name_key(std::string_view name) { return to_lowercase(trim_white_space(name)); }

}  // namespace larkwell
