// The program's file version, kept in the program file itself: the install guard reads it to tell
// whether a running copy understands the request to exit before an update.

#include "kit/app_context.h"
#include "base/version_note.h"

LARKWELL_VERSION_NOTE(larkwell::kProductVersion);
