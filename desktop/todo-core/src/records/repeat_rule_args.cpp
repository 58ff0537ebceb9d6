#include "records/repeat_rule_args.h"

namespace larkwell {
namespace {

using json::Value;

const json::Member<RepeatRule> repeat_rule_members[] = {
    {"unit", json::required,
     [](const Value& v, RepeatRule& r) {
       return json::assign(json::read_enum(v, repeat_unit_texts), r.unit);
     }},
    {"interval", json::required,
     [](const Value& v, RepeatRule& r) { return json::read_into(v, r.interval); }},
    {"anchor", json::required, [](const Value& v, RepeatRule& r) { return json::read_into(v, r.anchor); }},
    {"weekdays", json::required,
     [](const Value& v, RepeatRule& r) {
       return json::assign(json::read_sequence(v, json::read_u8), r.weekdays);
     }},
    // Kept as sent, whatever its kind: the store decides what a month day may be.
    {"monthDay", json::required,
     [](const Value& v, RepeatRule& r) -> Status {
       r.month_day = v;
       return {};
     }},
    {"until", json::may_be_absent, [](const Value& v, RepeatRule& r) { return json::read_into(v, r.until); }},
    {"mode", json::required,
     [](const Value& v, RepeatRule& r) {
       return json::assign(json::read_enum(v, repeat_mode_texts), r.mode);
     }},
};

const json::RecordShape<RepeatRule> repeat_rule_shape{"RepeatRule", json::UnknownMembers::refuse,
                                                      repeat_rule_members};

}  // namespace

Result<RepeatRule> read_repeat_rule(const Value& value) {
  return json::read_record(value, repeat_rule_shape);
}

}  // namespace larkwell
