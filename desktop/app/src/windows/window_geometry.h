#pragma once
// Where the main window was and how large it was: captured after moves and resizes (written 400 ms
// later, once per burst) and at every close request, kept in window-geometry.json of the default
// data folder, and put back at the next start inside a work area that can be reached.

#include <atomic>
#include <filesystem>
#include <optional>

#include "base/poison_mutex.h"
#include "platform/app.h"
#include "windows/placement_files.h"

namespace larkwell {

inline constexpr std::uint32_t kMinCapturedWidth = 200;
inline constexpr std::uint32_t kMinCapturedHeight = 240;
inline constexpr std::uint32_t kDefaultMainWidth = 460;
inline constexpr std::uint32_t kDefaultMainHeight = 800;

struct WindowGeometryState {
  PoisonMutex<std::optional<WindowGeometry>> last_geometry;
  PoisonMutex<std::optional<std::filesystem::path>> file_path;
  std::atomic<bool> save_scheduled{false};
};

void set_window_geometry_path(WindowGeometryState& state, const std::filesystem::path& folder);

// The frame position and client size, unless the window is minimized or smaller than 200 by 240.
std::optional<WindowGeometry> capture_main_window_geometry(platform::Window& window);
// Captures and writes at once, on the calling thread.
void save_main_window_geometry(platform::Window& window, const std::shared_ptr<WindowGeometryState>& state);
// Captures; a changed geometry is written 400 ms later by one job, however many follow meanwhile.
void schedule_main_window_geometry_save(platform::App& app, platform::Window& window,
                                        const std::shared_ptr<WindowGeometryState>& state);
void write_window_geometry_file(WindowGeometryState& state);

// Where a saved geometry goes inside `work_area`: the saved size (or the default below the
// minimum) capped to the area, the position clamped into it.
WindowGeometry fit_geometry_to_work_area(const WindowGeometry& saved, const platform::Rect& work_area);
// Reads the folder's window-geometry.json and applies it to "main"; every failure leaves it be.
void restore_main_window_geometry(platform::App& app, const std::filesystem::path& folder);

}  // namespace larkwell
