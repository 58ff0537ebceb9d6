#pragma once
// The application context is built on a thread of its own with an 8 MiB stack.

#include "platform/context.h"

namespace larkwell {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Builds the context on that thread and waits for it. A thread that cannot be created ends the
// process with "unable to create thread with 8MiB stack" and code 101; so does a failure inside.
platform::AppContext build_context_or_exit();

}  // namespace larkwell
