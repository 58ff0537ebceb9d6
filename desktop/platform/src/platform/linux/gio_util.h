#pragma once
// Small helpers around GIO's D-Bus connection.

#include <string>

#include "base/result.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;

namespace larkwell::platform::linux_desktop {

// A private connection to the message bus at `address`, or to the session bus of the environment
// when it is empty. The caller owns the reference.
Result<GDBusConnection*> connect_session_bus(const std::string& address);

// The message of `error` (freed), or "unknown error" when there is none.
std::string take_error_message(GError* error);

}  // namespace larkwell::platform::linux_desktop
