#include "records/sync_answers_json.h"

#include "json/writer.h"

namespace larkwell {
std::string encode_sync_status(const SyncStatus& status) {
  json::Writer out;
  out.begin_object();
  out.key("enabled").value(status.enabled);
  out.key("pendingPush").value(status.pending_push);
  out.key("lastPushAt").value(status.last_push_at);
  out.end_object();
  return out.take();
}

std::string encode_sync_report(const SyncReport& report) {
  json::Writer out;
  out.begin_object();
  out.key("pushed").value(report.pushed);
  out.key("conflicts").value(report.conflicts);
  out.key("pulled").value(report.pulled);
  out.key("appliedRemote").value(report.applied_remote);
  out.key("skipped").value(report.skipped);
  out.key("navigationChanged").value(report.navigation_changed);
  out.key("navigationWarning").value(report.navigation_warning);
  out.key("stepsWarning").value(report.steps_warning);
  out.key("repeatWarning").value(report.repeat_warning);
  out.key("pushWarning").value(report.push_warning);
  out.end_object();
  return out.take();
}

}  // namespace larkwell
