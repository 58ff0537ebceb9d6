// The program's file version, kept in the program file itself: the install guard reads it to tell
// whether a running copy understands the request to exit before an update.

#include "base/version_note.h"
#include "kit/app_context.h"

LARKWELL_VERSION_NOTE(larkwell::kProductVersion);
