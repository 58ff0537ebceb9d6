#pragma once
// The selection worker's control input: each line sets the pause flag and the excluded programs;
// the end of the input, a bad line, the parent's end or a termination signal ends the worker.

#include <memory>

#include "platform/pointer_hook.h"
#include "records/worker_control.h"
#include "selection_worker/bounded_queue.h"
#include "selection_worker/event_writer.h"
#include "selection_worker/gesture.h"
#include "selection_worker/worker_shared.h"

namespace larkwell::selection {

// Applies one control message: a change (a pause, or another excluded list) raises the gesture
// counter, which makes a capture in progress and any queued gesture stale. Sends the "paused" or
// "resumed" trace.
void apply_control(WorkerShared& shared, const WorkerControl& control, EventWriter& out);

struct ControlInput {
  int fd = 0;          // the worker's standard input
  int parent_fd = -1;  // readable once the parent has ended or a termination signal came, or -1
};

// Reads control lines until the input ends, then winds the worker down: sets `stopping`, raises
// the counter, stops the hook (which then ends its watch at once, also when it has not begun yet)
// and queues the stop message.
void run_control_reader(const std::shared_ptr<WorkerShared>& shared,
                        const std::shared_ptr<BoundedQueue<PointerSample>>& pointer_queue, ControlInput input,
                        const std::shared_ptr<platform::PointerHook>& hook, EventWriter& out);

}  // namespace larkwell::selection
