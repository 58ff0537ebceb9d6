#pragma once
// The Xlib headers of the desktop part, all included before Xlib's `Status` macro is taken away: it
// names Xlib's return type like our own Status, and an Xlib header first included after the
// #undef (by a later source of the same translation unit) could not declare its functions.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/sync.h>
#include <X11/keysym.h>
#undef Status
