#include "records/extraction_answer_json.h"

#include "json/writer.h"
#include "records/string_list_json.h"

namespace larkwell {

namespace {
constexpr std::string_view extraction_members[] = {"task"};
constexpr std::string_view extracted_task_members[] = {"tasks",      "customerName", "title",   "note",
                                                       "receivedAt", "dueAt",        "warnings"};
constexpr std::string_view stored_members[] = {"batch", "base", "account_id", "request_id",
                                               "text",  "now",  "kind"};
const json_in::RecordShape extraction_shape{"Extraction", extraction_members, true};
const json_in::RecordShape extracted_task_shape{"Task", extracted_task_members, true};
const json_in::RecordShape stored_shape{"StoredExtraction", stored_members, true};
}  // namespace

Result<extraction::Task> deserialize_extraction_task(json_in::Reader& reader) {
  extraction::Task task;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, extracted_task_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(bool is_null, reader.read_null_if_present());
                     if (is_null) return {};
                     // Nesting is bounded by the reader's depth limit.
                     LARKWELL_TRY(task.tasks,
                                  json_in::read_list<extraction::Task>(reader, deserialize_extraction_task));
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(task.customer_name, reader.read_optional_string());
                     return {};
                   }
                   case 2: {
                     LARKWELL_TRY(task.title, reader.read_optional_string());
                     return {};
                   }
                   case 3: {
                     LARKWELL_TRY(task.note, reader.read_optional_string());
                     return {};
                   }
                   case 4: {
                     LARKWELL_TRY(task.received_at, reader.read_optional_string());
                     return {};
                   }
                   case 5: {
                     LARKWELL_TRY(task.due_at, reader.read_optional_string());
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(task.warnings, deserialize_string_list(reader));
                     return {};
                   }
                 }
               }));
  LARKWELL_TRY_STATUS(json_in::require_members(reader, extracted_task_shape, form, {6}));
  return task;
}

Result<extraction::Extraction> parse_extraction(std::string_view text) {
  return json_in::read_whole<extraction::Extraction>(
      text, [](json_in::Reader& reader) -> Result<extraction::Extraction> {
        extraction::Extraction answer;
        LARKWELL_TRY(json_in::RecordForm form,
                     json_in::read_record(reader, extraction_shape, [&](std::size_t) -> Status {
                       LARKWELL_TRY(answer.task, deserialize_extraction_task(reader));
                       return {};
                     }));
        LARKWELL_TRY_STATUS(json_in::require_members(reader, extraction_shape, form, {0}));
        return answer;
      });
}

Result<StoredExtraction> parse_stored_extraction(std::string_view text) {
  return json_in::read_whole<StoredExtraction>(text, [](json_in::Reader& reader) -> Result<StoredExtraction> {
    StoredExtraction stored;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, stored_shape, [&](std::size_t i) -> Status {
                   switch (i) {
                     case 0: {
                       LARKWELL_TRY(stored.batch, reader.read_bool());
                       return {};
                     }
                     case 1: {
                       LARKWELL_TRY(stored.base, reader.read_string());
                       return {};
                     }
                     case 2: {
                       LARKWELL_TRY(stored.account_id, reader.read_string());
                       return {};
                     }
                     case 3: {
                       LARKWELL_TRY(stored.request_id, reader.read_string());
                       return {};
                     }
                     case 4: {
                       LARKWELL_TRY(stored.text, reader.read_string());
                       return {};
                     }
                     case 5: {
                       LARKWELL_TRY(stored.now, reader.read_string());
                       return {};
                     }
                     default: {
                       LARKWELL_TRY(stored.kind, reader.read_string());
                       return {};
                     }
                   }
                 }));
    // A missing `batch` is false; the array form needs all seven.
    LARKWELL_TRY_STATUS(json_in::require_members(reader, stored_shape, form, {1, 2, 3, 4, 5, 6}));
    return stored;
  });
}

std::string write_stored_extraction_json(const StoredExtraction& stored) {
  json::Writer out;
  out.begin_object();
  out.key("batch").value(stored.batch);
  out.key("base").value(stored.base);
  out.key("account_id").value(stored.account_id);
  out.key("request_id").value(stored.request_id);
  out.key("text").value(stored.text);
  out.key("now").value(stored.now);
  out.key("kind").value(stored.kind);
  out.end_object();
  return out.take();
}

}  // namespace larkwell
