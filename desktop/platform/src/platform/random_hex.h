#pragma once
// Names no other process can guess: the headless host's token, the desktop host's parked answers.

#include <cstddef>
#include <string>

#include "base/result.h"

namespace larkwell::platform {

// `bytes` bytes from the kernel's random source, as lowercase hex.
Result<std::string> random_hex(std::size_t bytes);

}  // namespace larkwell::platform
