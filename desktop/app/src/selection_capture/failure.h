#pragma once
// The selection feature's failures carry its fixed user messages unchanged.

#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell::selection {

inline Error failure(std::string_view message) { return fail(std::string(message)); }

}  // namespace larkwell::selection
