#include "json/read.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace larkwell::json {
namespace {

Value parse(const std::string& text) {
  auto value = parse_strict(text);
  EXPECT_TRUE(value.ok()) << text << ": " << value.message();
  return value.ok() ? *value : Value();
}

template <class T>
std::string outcome(const Result<T>& result) {
  if (!result.ok()) return "error: " + result.message();
  if constexpr (std::is_same_v<T, double>)
    return "ok " + float_display(*result);
  else if constexpr (std::is_same_v<T, bool>)
    return *result ? "ok true" : "ok false";
  else if constexpr (std::is_same_v<T, std::string>)
    return "ok " + *result;
  else
    return "ok " + std::to_string(*result);
}

TEST(ReadKinds, KeepWidthsAndRefuseFloatsForIntegers) {
  struct Case {
    const char* json;
    std::string (*read)(const Value&);
    const char* expected;
  };
  auto u8 = [](const Value& v) { return outcome(read_u8(v)); };
  auto u16 = [](const Value& v) { return outcome(read_u16(v)); };
  auto u32 = [](const Value& v) { return outcome(read_u32(v)); };
  auto u64 = [](const Value& v) { return outcome(read_u64(v)); };
  auto i32 = [](const Value& v) { return outcome(read_i32(v)); };
  auto i64 = [](const Value& v) { return outcome(read_i64(v)); };
  auto f64 = [](const Value& v) { return outcome(read_f64(v)); };
  auto boolean = [](const Value& v) { return outcome(read_bool(v)); };
  auto text = [](const Value& v) { return outcome(read_string(v)); };
  const Case cases[] = {
      {"255", u8, "ok 255"},
      {"256", u8, "error: invalid value: integer `256`, expected u8"},
      {"65535", u16, "ok 65535"},
      {"65536", u16, "error: invalid value: integer `65536`, expected u16"},
      {"-1", u16, "error: invalid value: integer `-1`, expected u16"},
      {"2.0", u16, "error: invalid type: floating point `2.0`, expected u16"},
      {"\"2\"", u16, "error: invalid type: string \"2\", expected u16"},
      {"4294967295", u32, "ok 4294967295"},
      {"4294967296", u32, "error: invalid value: integer `4294967296`, expected u32"},
      {"5.0", u32, "error: invalid type: floating point `5.0`, expected u32"},
      {"5e0", u32, "error: invalid type: floating point `5.0`, expected u32"},
      {"null", u32, "error: invalid type: null, expected u32"},
      {"18446744073709551615", u64, "ok 18446744073709551615"},
      {"-1", u64, "error: invalid value: integer `-1`, expected u64"},
      {"18446744073709551616", u64,
       "error: invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"-2147483648", i32, "ok -2147483648"},
      {"2147483648", i32, "error: invalid value: integer `2147483648`, expected i32"},
      {"-9223372036854775808", i64, "ok -9223372036854775808"},
      {"9223372036854775807", i64, "ok 9223372036854775807"},
      {"9223372036854775808", i64, "error: invalid value: integer `9223372036854775808`, expected i64"},
      {"3.0", i64, "error: invalid type: floating point `3.0`, expected i64"},
      {"5", f64, "ok 5.0"},
      {"-5", f64, "ok -5.0"},
      {"2.5", f64, "ok 2.5"},
      {"true", f64, "error: invalid type: boolean `true`, expected f64"},
      {"true", boolean, "ok true"},
      {"null", boolean, "error: invalid type: null, expected a boolean"},
      {"0", boolean, "error: invalid type: integer `0`, expected a boolean"},
      {"\"\"", text, "ok "},
      {"null", text, "error: invalid type: null, expected a string"},
      {"[]", text, "error: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(parse(c.json)), c.expected) << c.json;
}

TEST(ReadKinds, OptionalReadersTakeNullAsNone) {
  EXPECT_EQ(*optional_u32_from_content(parse("4294967295")), 4294967295u);
  EXPECT_EQ(*optional_u32_from_content(parse("null")), std::nullopt);
  for (const char* bad : {"-1", "4294967296", "5.0", "\"1\""}) {
    EXPECT_FALSE(optional_u32_from_content(parse(bad)).ok()) << bad;
  }
  EXPECT_EQ(*optional_f64_from_content(parse("5")), 5.0);
  EXPECT_EQ(*optional_bool_from_content(parse("null")), std::nullopt);
  EXPECT_FALSE(optional_bool_from_content(parse("0")).ok());
  EXPECT_EQ(read_sequence(parse("{}"), read_string).message(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_sequence(parse(R"(["a",1])"), read_string).message(),
            "invalid type: integer `1`, expected a string");
}

enum class Docked { none, left, right };
constexpr EnumText<Docked> docked_texts[] = {
    {"none", Docked::none}, {"left", Docked::left}, {"right", Docked::right}};
enum class Arch { x86_64, aarch64 };
constexpr EnumText<Arch> arch_texts[] = {
    {"x86_64", Arch::x86_64}, {"x86-64", Arch::x86_64}, {"aarch64", Arch::aarch64}};

TEST(ReadEnum, TakesTheTextOrAOneMemberObject) {
  struct Case {
    const char* json;
    EnumPayload payload;
    const char* expected;  // "left" or the complaint
  };
  const auto content = EnumPayload::null_or_empty_object;
  const auto args = EnumPayload::null_only;
  const Case cases[] = {
      {R"("left")", content, "left"},
      {R"({"left":null})", content, "left"},
      {R"({"left":{}})", content, "left"},
      {R"({"left":{}})", args, "invalid type: map, expected unit"},
      {R"({"left":true})", content, "invalid type: boolean `true`, expected unit"},
      {R"({"left":{"a":1}})", content, "invalid type: map, expected unit"},
      {R"({})", content, "invalid value: map, expected map with a single key"},
      {R"({"left":null,"right":null})", content, "invalid value: map, expected map with a single key"},
      {R"("Left")", content, "unknown variant `Left`, expected one of `none`, `left`, `right`"},
      {R"("left ")", content, "unknown variant `left `, expected one of `none`, `left`, `right`"},
      {R"({"LEFT":null})", content, "unknown variant `LEFT`, expected one of `none`, `left`, `right`"},
      {"1", content, "invalid type: integer `1`, expected string or map"},
      {"null", content, "invalid type: null, expected string or map"},
      {"[\"left\"]", content, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto docked = read_enum(parse(c.json), docked_texts, c.payload);
    std::string got = docked.ok() ? std::string(enum_text(*docked, docked_texts)) : docked.message();
    EXPECT_EQ(got, c.expected) << c.json;
  }
}

TEST(ReadEnum, ASecondTextReadsAsTheSameValueAndIsNeverWritten) {
  EXPECT_EQ(*read_enum(parse(R"("x86-64")"), arch_texts), Arch::x86_64);
  EXPECT_EQ(enum_text(Arch::x86_64, arch_texts), "x86_64");
  EXPECT_EQ(read_enum(parse(R"("arm")"), arch_texts).message(),
            "unknown variant `arm`, expected one of `x86_64`, `x86-64`, `aarch64`");
}

struct Sample {
  std::string id;
  std::optional<std::uint32_t> count;
  double weight = 1.0;
  bool flag = false;
  bool operator==(const Sample&) const = default;
};

const Member<Sample> sample_members[] = {
    {"id", required, [](const Value& v, Sample& s) { return read_into(v, s.id); }},
    {"count", required, [](const Value& v, Sample& s) { return read_into(v, s.count); }},
    {"weight", may_be_absent, [](const Value& v, Sample& s) { return read_into(v, s.weight); }},
    {"flag", may_be_left_off, [](const Value& v, Sample& s) { return read_into(v, s.flag); }},
};
const RecordShape<Sample> strict_sample{"Sample", UnknownMembers::refuse, sample_members};
const RecordShape<Sample> lenient_sample{"Sample", UnknownMembers::skip, sample_members};

TEST(ReadRecord, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    const RecordShape<Sample>* shape;
    const char* expected;  // "ok" or the complaint
    Sample record = {};
  };
  const Case cases[] = {
      {R"({"id":"a","count":null})", &strict_sample, "ok", {"a", std::nullopt, 1.0, false}},
      {R"({"flag":true,"weight":5,"count":3,"id":"b"})", &strict_sample, "ok", {"b", 3, 5.0, true}},
      {R"({"id":"a","count":1,"extra":[]})", &strict_sample,
       "unknown field `extra`, expected one of `id`, `count`, `weight`, `flag`"},
      {R"({"id":"a","count":1,"Count":1})", &strict_sample,
       "unknown field `Count`, expected one of `id`, `count`, `weight`, `flag`"},
      {R"({"id":"a","count":1,"extra":[]})", &lenient_sample, "ok", {"a", 1, 1.0, false}},
      // A wrong value met on the walk is reported before anything missing.
      {R"({"count":5.0})", &strict_sample, "invalid type: floating point `5.0`, expected u32"},
      {R"({"count":1})", &strict_sample, "missing field `id`"},
      {R"({"id":"a"})", &strict_sample, "missing field `count`"},
      {R"({"zzz":1,"id":2})", &strict_sample,
       "unknown field `zzz`, expected one of `id`, `count`, `weight`, `flag`"},
      {R"(["a",2,3.5,true])", &strict_sample, "ok", {"a", 2, 3.5, true}},
      {R"(["a",null,2])", &strict_sample, "ok", {"a", std::nullopt, 2.0, false}},
      {R"(["a",null])", &strict_sample, "invalid length 2, expected struct Sample with 4 elements"},
      {R"(["a"])", &strict_sample, "invalid length 1, expected struct Sample with 4 elements"},
      {R"([])", &strict_sample, "invalid length 0, expected struct Sample with 4 elements"},
      {R"(["a",1,1,true,0])", &strict_sample, "invalid length 5, expected fewer elements in array"},
      {R"([1,1,1,true])", &strict_sample, "invalid type: integer `1`, expected a string"},
      {"null", &strict_sample, "invalid type: null, expected struct Sample"},
      {"\"a\"", &strict_sample, "invalid type: string \"a\", expected struct Sample"},
  };
  for (const auto& c : cases) {
    auto sample = read_record(parse(c.json), *c.shape);
    if (std::string_view(c.expected) == "ok") {
      ASSERT_TRUE(sample.ok()) << c.json << ": " << sample.message();
      EXPECT_EQ(*sample, c.record) << c.json;
    } else {
      EXPECT_EQ(sample.ok() ? "ok" : sample.message(), c.expected) << c.json;
    }
  }
}

TEST(ReadRecord, RefusesARepeatedMemberOfAnyValue) {
  // The strict reader never builds such a tree; one built in code must still be refused.
  Value value = Value::object();
  auto& members = value.get_ref<Value::object_t&>();
  members.emplace_back("id", "a");
  members.emplace_back("count", nullptr);
  members.emplace_back("count", nullptr);
  EXPECT_EQ(read_record(value, lenient_sample).message(), "duplicate field `count`");
}

}  // namespace
}  // namespace larkwell::json
