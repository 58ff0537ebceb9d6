#include "records/chat_response_json.h"

#include "json/json_in.h"

namespace larkwell {

namespace {
constexpr std::string_view response_members[] = {"choices"};
constexpr std::string_view choice_members[] = {"message", "finish_reason"};
constexpr std::string_view message_members[] = {"role", "content"};
const json_in::RecordShape response_shape{"Response", response_members, true};
const json_in::RecordShape choice_shape{"Choice", choice_members, true};
const json_in::RecordShape message_shape{"Message", message_members, true};

Result<chat::Message> deserialize_message(json_in::Reader& reader) {
  chat::Message message;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, message_shape, [&](std::size_t i) -> Status {
                 if (i == 0) {
                   LARKWELL_TRY(message.role, reader.read_string());
                 } else {
                   LARKWELL_TRY(message.content, reader.read_optional_string());
                 }
                 return {};
               }));
  LARKWELL_TRY_STATUS(json_in::require_members(reader, message_shape, form, {0}));
  return message;
}

Result<chat::Choice> deserialize_choice(json_in::Reader& reader) {
  chat::Choice choice;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, choice_shape, [&](std::size_t i) -> Status {
                 if (i == 0) {
                   LARKWELL_TRY(choice.message, deserialize_message(reader));
                 } else {
                   LARKWELL_TRY(choice.finish_reason, reader.read_string());
                 }
                 return {};
               }));
  LARKWELL_TRY_STATUS(json_in::require_members(reader, choice_shape, form, {0, 1}));
  return choice;
}

// A fixed one-element array, not a list.
Result<chat::Choice> deserialize_choices(json_in::Reader& reader) {
  LARKWELL_TRY_STATUS(reader.begin_array("a sequence"));
  bool first = true;
  LARKWELL_TRY(bool more, reader.next_element(first));
  if (!more) return reader.fail("invalid length 0, expected an array of one choice");
  LARKWELL_TRY(chat::Choice choice, deserialize_choice(reader));
  LARKWELL_TRY(bool another, reader.next_element(first));
  if (another) return reader.fail("invalid length 2, expected an array of one choice");
  return choice;
}
}  // namespace

Result<chat::Response> parse_chat_response(std::string_view text) {
  return json_in::read_whole<chat::Response>(text, [](json_in::Reader& reader) -> Result<chat::Response> {
    chat::Response response;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, response_shape, [&](std::size_t) -> Status {
                   LARKWELL_TRY(response.choice, deserialize_choices(reader));
                   return {};
                 }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, response_shape, form, {0}));
    return response;
  });
}

}  // namespace larkwell
