#include "records/navigation_json.h"

#include <algorithm>

#include "json/complaint.h"
#include "json/read.h"
#include "records/workflow_stage_args.h"
#include "records/workflow_writer.h"

namespace larkwell {

namespace {
constexpr std::string_view navigation_members[] = {"workflow",      "todoTabOrder",    "todoTabLabels",
                                                   "todoTabHidden", "quickDueOptions", "todoSortOrder"};
constexpr std::string_view baseline_members[] = {"origin", "accountId", "snapshot"};
const json_in::RecordShape baseline_shape{"Baseline", baseline_members, false};

Result<std::map<std::string, std::string>> read_tab_labels(const json::Value& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
  std::map<std::string, std::string> labels;
  for (const auto& [tab, label] : value.items()) {
    LARKWELL_TRY(std::string text, json::read_string(label));
    labels[tab] = std::move(text);  // a repeated tab keeps its later label
  }
  return labels;
}

Status read_navigation_member(std::size_t index, const json::Value& value, Navigation& out) {
  switch (index) {
    case 0:
      if (value.is_null()) return {};
      return json::assign(deserialize_workflow_definition_content(value), out.workflow);
    case 1:
      return json::read_into(value, out.todo_tab_order);
    case 2:
      return json::assign(read_tab_labels(value), out.todo_tab_labels);
    case 3: {
      LARKWELL_TRY_STATUS(json::read_into(value, out.todo_tab_hidden));
      std::sort(out.todo_tab_hidden.begin(), out.todo_tab_hidden.end());
      return {};
    }
    case 4:
      if (value.is_null()) return {};
      return json::assign(deserialize_quick_due_setting_list_content(value), out.quick_due_options);
    default:
      return json::read_into(value, out.todo_sort_order);
  }
}

Result<Snapshot> read_snapshot(json_in::Reader& reader) {
  if (reader.peek() != '{') return reader.invalid_type("struct Snapshot");
  LARKWELL_TRY_STATUS(reader.begin_object("struct Snapshot"));
  Snapshot snapshot;
  bool version_seen = false;
  bool sync_version_seen = false;
  std::vector<std::pair<std::string, json::Value>> rest;
  for (bool first = true;;) {
    LARKWELL_TRY(std::optional<std::string> key, reader.next_key(first));
    if (!key) break;
    if (*key == "version") {
      if (version_seen) return reader.fail(json::duplicate_field("version"));
      version_seen = true;
      LARKWELL_TRY(snapshot.version, reader.read_unsigned(UINT64_MAX, "u64"));
    } else if (*key == "workflowSyncVersion") {
      if (sync_version_seen) return reader.fail(json::duplicate_field("workflowSyncVersion"));
      sync_version_seen = true;
      LARKWELL_TRY(bool is_null, reader.read_null_if_present());
      if (!is_null) {
        LARKWELL_TRY(std::uint64_t sync_version, reader.read_unsigned(UINT32_MAX, "u32"));
        snapshot.workflow_sync_version = static_cast<std::uint32_t>(sync_version);
      }
    } else {
      // Kept whole, repeats included, so that the records inside judge their own members.
      LARKWELL_TRY(json::Value value, reader.read_any(json::RepeatedMembers::keep_all));
      rest.emplace_back(std::move(*key), std::move(value));
    }
  }
  if (!version_seen) return reader.fail(json::missing_field("version"));
  auto navigation = deserialize_navigation_snapshot(rest);
  if (!navigation.ok()) return reader.fail(navigation.message());
  snapshot.navigation = std::move(navigation).value();
  return snapshot;
}

void write_navigation_members(json::Writer& out, const Navigation& navigation) {
  if (navigation.workflow) {
    out.key("workflow");
    write_workflow_definition(out, *navigation.workflow);
  }
  out.key("todoTabOrder").begin_array();
  for (const std::string& tab : navigation.todo_tab_order) out.value(tab);
  out.end_array();
  out.key("todoTabLabels").begin_object();
  for (const auto& [tab, label] : navigation.todo_tab_labels) out.key(tab).value(label);
  out.end_object();
  out.key("todoTabHidden").begin_array();
  for (const std::string& tab : navigation.todo_tab_hidden) out.value(tab);
  out.end_array();
  if (navigation.quick_due_options) {
    out.key("quickDueOptions").begin_array();
    for (const QuickDueSetting& setting : *navigation.quick_due_options) {
      out.begin_object();
      out.key("label").value(setting.label);
      out.key("days").value(setting.days);
      out.end_object();
    }
    out.end_array();
  }
  if (navigation.todo_sort_order) out.key("todoSortOrder").value(*navigation.todo_sort_order);
}
}  // namespace

std::size_t identify_navigation_snapshot_field(std::string_view name) {
  std::size_t index = 0;
  while (index < std::size(navigation_members) && navigation_members[index] != name) ++index;
  return index;
}

Result<std::size_t> deserialize_navigation_field(const json::Value& key) {
  if (key.is_string()) return identify_navigation_snapshot_field(key.get_ref<const std::string&>());
  if (key.is_number_unsigned())
    return static_cast<std::size_t>(std::min<std::uint64_t>(key.get<std::uint64_t>(), 6));
  return fail(json::invalid_type(key, "field identifier"));
}

Result<Navigation> deserialize_navigation_snapshot(
    const std::vector<std::pair<std::string, json::Value>>& members) {
  Navigation navigation;
  bool seen[std::size(navigation_members)] = {};
  for (const auto& [name, value] : members) {
    const std::size_t index = identify_navigation_snapshot_field(name);
    if (index == std::size(navigation_members)) continue;
    if (seen[index]) return fail(json::duplicate_field(name));
    seen[index] = true;
    LARKWELL_TRY_STATUS(read_navigation_member(index, value, navigation));
  }
  if (!seen[1]) return fail(json::missing_field("todoTabOrder"));
  if (!seen[2]) return fail(json::missing_field("todoTabLabels"));
  return navigation;
}

Result<Snapshot> read_service_snapshot(json_in::Reader& reader) { return read_snapshot(reader); }
Result<Snapshot> read_stored_snapshot(json_in::Reader& reader) { return read_snapshot(reader); }

Result<Snapshot> parse_snapshot(std::string_view text) {
  return json_in::read_whole<Snapshot>(text, read_service_snapshot);
}

Result<Baseline> parse_baseline(std::string_view text) {
  return json_in::read_whole<Baseline>(text, [](json_in::Reader& reader) -> Result<Baseline> {
    Baseline baseline;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, baseline_shape, [&](std::size_t i) -> Status {
                   switch (i) {
                     case 0: {
                       LARKWELL_TRY(baseline.origin, reader.read_string());
                       return {};
                     }
                     case 1: {
                       LARKWELL_TRY(baseline.account_id, reader.read_string());
                       return {};
                     }
                     default: {
                       LARKWELL_TRY(baseline.snapshot, read_stored_snapshot(reader));
                       return {};
                     }
                   }
                 }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, baseline_shape, form, {0, 1, 2}));
    return baseline;
  });
}

void write_snapshot(json::Writer& out, const Snapshot& snapshot) {
  out.begin_object();
  if (snapshot.workflow_sync_version) out.key("workflowSyncVersion").value(*snapshot.workflow_sync_version);
  out.key("version").value(snapshot.version);
  write_navigation_members(out, snapshot.navigation);
  out.end_object();
}

std::string write_baseline_json(const Baseline& baseline) {
  json::Writer out;
  out.begin_object();
  out.key("origin").value(baseline.origin);
  out.key("accountId").value(baseline.account_id);
  out.key("snapshot");
  write_snapshot(out, baseline.snapshot);
  out.end_object();
  return out.take();
}

json::SortedValue quick_due_setting_to_value(const QuickDueSetting& setting) {
  json::SortedValue value = json::SortedValue::object();
  value["label"] = setting.label;
  value["days"] = setting.days;
  return value;
}

json::SortedValue navigation_to_value(const Navigation& navigation) {
  json::SortedValue value = json::SortedValue::object();
  if (navigation.workflow) value["workflow"] = workflow_definition_value(*navigation.workflow);
  value["todoTabOrder"] = navigation.todo_tab_order;
  value["todoTabLabels"] = json::SortedValue::object();
  for (const auto& [tab, label] : navigation.todo_tab_labels) value["todoTabLabels"][tab] = label;
  value["todoTabHidden"] = navigation.todo_tab_hidden;
  if (navigation.quick_due_options) {
    json::SortedValue options = json::SortedValue::array();
    for (const QuickDueSetting& setting : *navigation.quick_due_options) {
      options.push_back(quick_due_setting_to_value(setting));
    }
    value["quickDueOptions"] = std::move(options);
  }
  if (navigation.todo_sort_order) value["todoSortOrder"] = *navigation.todo_sort_order;
  return value;
}

}  // namespace larkwell
