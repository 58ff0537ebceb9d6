#include "records/worker_control_json.h"

#include "json/writer.h"
#include "records/string_list_json.h"

namespace larkwell {

void serialize_worker_control(const WorkerControl& control, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("paused").value(control.paused);
  w.key("excluded_apps").value_by(serialize_string_list, control.excluded_apps);
  w.end_object();
}

namespace {
constexpr std::string_view control_members[] = {"paused", "excluded_apps"};
const json_in::RecordShape control_shape{"Control", control_members, true};
}  // namespace

Result<WorkerControl> deserialize_worker_control(json_in::Reader& reader) {
  WorkerControl control;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, control_shape, [&](std::size_t i) -> Status {
                 if (i == 0) {
                   LARKWELL_TRY(control.paused, reader.read_bool());
                 } else {
                   LARKWELL_TRY(control.excluded_apps, deserialize_string_list(reader));
                 }
                 return {};
               }));
  if (!form.has(0)) return json_in::missing_member(reader, control_shape, form, 0);
  return control;  // a missing `excluded_apps` is the empty list
}

Result<WorkerControl> parse_worker_control_json(std::string_view text) {
  return json_in::read_whole<WorkerControl>(text, deserialize_worker_control);
}

}  // namespace larkwell
