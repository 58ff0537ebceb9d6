#pragma once
// JSON forms of the navigation records. A `Snapshot` is an object only (no array form): its own
// members are read at once, every other member is parsed aside and handed to the navigation
// reader, which takes its six members and leaves the rest alone. A `Baseline` refuses members it
// does not have and also reads as an array of its three members.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/json_in.h"
#include "json/value.h"
#include "json/writer.h"
#include "records/navigation.h"

namespace larkwell {

// 0 `workflow`, 1 `todoTabOrder`, 2 `todoTabLabels`, 3 `todoTabHidden`, 4 `quickDueOptions`,
// 5 `todoSortOrder`; 6 for any other name.
std::size_t identify_navigation_snapshot_field(std::string_view name);
// The same for a parsed key: a text as above, a non-negative integer itself (6 when above 5);
// any other key is refused.
Result<std::size_t> deserialize_navigation_field(const json::Value& key);

// The members of a snapshot other than its versions, parsed, in input order. A repeated
// navigation member is refused; a missing `todoTabOrder` is reported before a missing
// `todoTabLabels`; `todoTabHidden` comes out sorted.
Result<Navigation> deserialize_navigation_snapshot(
    const std::vector<std::pair<std::string, json::Value>>& members);

// Both stand before a value and leave the reader behind it; they accept exactly the same input.
Result<Snapshot> read_service_snapshot(json_in::Reader& reader);
Result<Snapshot> read_stored_snapshot(json_in::Reader& reader);

// Whole texts: one value, then only white space.
Result<Snapshot> parse_snapshot(std::string_view text);
Result<Baseline> parse_baseline(std::string_view text);

// Compact text, members in order `workflowSyncVersion`, `version`, `workflow`, `todoTabOrder`,
// `todoTabLabels`, `todoTabHidden`, `quickDueOptions`, `todoSortOrder`; the three optional ones
// (and the version, when none) left out when absent.
void write_snapshot(json::Writer& out, const Snapshot& snapshot);
// {"origin","accountId","snapshot"}: the stored text.
std::string write_baseline_json(const Baseline& baseline);
// The six members as a value (members in byte order of their names), `workflow`,
// `quickDueOptions` and `todoSortOrder` left out when absent.
json::SortedValue navigation_to_value(const Navigation& navigation);
// {"days","label"} once written: a value orders its members by name.
json::SortedValue quick_due_setting_to_value(const QuickDueSetting& setting);

}  // namespace larkwell
