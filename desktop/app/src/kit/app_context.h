#pragma once
// The application context: identity, the main window's configuration, the content security
// policy, the window grants and the embedded front end. Constant; built once at start.

#include <string_view>

#include "platform/context.h"

namespace larkwell {

inline constexpr std::string_view kProductName = "Larkwell";
inline constexpr std::string_view kProductVersion = "0.2.17";
inline constexpr std::string_view kAppIdentifier = "com.ostrel.todo";

// The policy up to "connect-src ipc:"; each host appends its own IPC address. frame-ancestors,
// base-uri and form-action stand beside the directives the pages need: no page is framed, moves
// its base or posts a form, and a header policy without them would allow all three.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; font-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'; "
    "connect-src ipc:";

platform::AppContext build_app_context();

// The grants of the program's windows.
std::vector<platform::Grant> window_grants();

}  // namespace larkwell
