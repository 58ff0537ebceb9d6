#pragma once
// Monitors as GDK knows them, in physical pixels.

#include <optional>
#include <vector>

#include "platform/geometry.h"

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GdkMonitor GdkMonitor;

namespace larkwell::platform::desktop {

Monitor describe_monitor(GdkMonitor* monitor);
std::vector<Monitor> monitors_of(GdkDisplay* display);
// The primary monitor, else the first; nothing when the display has none.
std::optional<Monitor> primary_monitor_of(GdkDisplay* display);

}  // namespace larkwell::platform::desktop
