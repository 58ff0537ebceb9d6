#include "selection_worker/control_reader.h"

#include "records/worker_control_json.h"
#include "selection_worker/protocol.h"

namespace larkwell::selection {

void apply_control(WorkerShared& shared, const WorkerControl& control, EventWriter& out) {
  bool changed = control.paused;
  if (auto list = shared.excluded_apps.lock()) {
    if (**list != control.excluded_apps) changed = true;
    **list = control.excluded_apps;
  } else {
    changed = true;  // the list could not be stored: count it as a change all the same
  }
  shared.paused.exchange(control.paused);
  if (changed) raise_gesture_counter(shared);
  TraceInfo info;
  info.code = control.paused ? TraceCode::paused : TraceCode::resumed;
  info.id = shared.gesture_counter.load();
  out.write(Event::diagnostic(shared.epoch, std::move(info)));
}

void run_control_reader(const std::shared_ptr<WorkerShared>& shared,
                        const std::shared_ptr<BoundedQueue<PointerSample>>& pointer_queue, ControlInput input,
                        const std::shared_ptr<platform::PointerHook>& hook, EventWriter& out) {
  LineReader reader(input.fd, input.parent_fd);
  for (;;) {
    auto line = reader.next_line();
    if (!line.ok() || !line->has_value()) break;
    auto control = parse_worker_control_json(**line);
    if (!control.ok()) break;  // a bad line ends the input like its end
    apply_control(*shared, *control, out);
  }
  shared->stopping.store(true);
  raise_gesture_counter(*shared);
  if (hook) hook->stop();
  PointerSample stop;
  stop.message = kStopMessage;
  stop.time = Clock::now();
  pointer_queue->push(stop);
}

}  // namespace larkwell::selection
