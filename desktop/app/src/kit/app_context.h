#pragma once
// The application context: identity, the main window's configuration, the content security
// policy, the window grants and the embedded front end. Constant; built once at start.

#include <cstddef>
#include <string_view>

#include "platform/context.h"

namespace larkwell {

inline constexpr std::string_view kProductName = "Larkwell";
inline constexpr std::string_view kProductVersion = "0.2.17";
// The day this version was released: the build reads it with the version for the AppStream
// description's release list.
inline constexpr std::string_view kProductReleaseDate = "2026-12-15";
inline constexpr std::string_view kAppIdentifier = "com.ostrel.todo";

// The program's windows that other parts address by label.
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kFloatingWindowLabel = "floating";
inline constexpr const char* kContextMenuLabel = "context-menu";

// The policy up to "connect-src ipc:"; each host appends its own IPC address. frame-ancestors,
// base-uri and form-action stand beside the directives the pages need: no page is framed, moves
// its base or posts a form, and a header policy without them would allow all three.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; font-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'; "
    "connect-src ipc:";

// The largest argument a command takes: a picture of 32 MiB as Base64 text, which the screenshot
// import accepts. A command's frame has room for it and for the member names beside it.
inline constexpr std::size_t kLargestArgumentBytes = 44'739'244;
// Room beside a command's largest argument for the rest of its argument object (an original name
// of at most 4,096 bytes, escaped, among them).
inline constexpr std::size_t kArgumentFrameBytes = 64 * 1024;
// The Base64 form of an attachment file of 64 MiB, which the attachment file import takes.
inline constexpr std::size_t kLargestAttachmentBase64Bytes = 89'478'488;

platform::AppContext build_app_context();

// The grants of the program's windows.
std::vector<platform::Grant> window_grants();

}  // namespace larkwell
