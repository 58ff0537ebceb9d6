#pragma once
// The selection worker's capture thread: it binds the native component from the verified file,
// and for each recognised gesture asks it for the selected text and reports what came of it.

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "selection_worker/bounded_queue.h"
#include "selection_worker/event_writer.h"
#include "selection_worker/gesture.h"
#include "selection_worker/worker_shared.h"

namespace larkwell::selection {

inline constexpr std::size_t kResultBlockBytes = 32808;
inline constexpr std::size_t kCaptureDiagnosticsBytes = 64;

// The component's exports that the worker calls.
struct ComponentApi {
  std::int32_t (*initialize)() = nullptr;
  void (*shutdown)() = nullptr;
  std::int32_t (*capture_gesture)(std::uint64_t window, std::uint64_t generation, std::int32_t press_x,
                                  std::int32_t press_y, std::int32_t release_x, std::int32_t release_y,
                                  std::uint32_t press_cursor, std::uint32_t release_cursor,
                                  std::uint8_t* block) = nullptr;
  std::int32_t (*get_diagnostics)(std::uint8_t* block) = nullptr;
  SetGenerationFn set_generation = nullptr;
};

// Loads the component from the open file `fd` (the very file whose digest was checked) and binds
// its exports. The failure is the status code to send: native_load_failed or native_symbols_missing.
Result<ComponentApi> bind_component(int fd);

// The capture of one gesture with a bound and initialised component (steps after the gesture was
// taken from the queue, its 65 ms wait included).
void serve_gesture(WorkerShared& shared, const ComponentApi& api, const Gesture& gesture, EventWriter& out);

// The thread's body: binds (`component_fd`), initialises, serves gestures until the queue is closed
// and empty or the worker stops, then shuts the component down.
void run_capture_thread(const std::shared_ptr<WorkerShared>& shared,
                        const std::shared_ptr<BoundedQueue<Gesture>>& gestures, int component_fd,
                        EventWriter& out);

// The rectangle of a capture without the component's bounds: the span of the two pointer
// positions, at least one pixel wide and high.
std::array<std::int32_t, 4> rect_from_pointer(const PointerSample& press, const PointerSample& release);

// The name of the program behind a window, "unknown.exe" when it cannot be read.
std::string program_name_of(const PointerSample& sample);

}  // namespace larkwell::selection
