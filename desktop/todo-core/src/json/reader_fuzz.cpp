// Arbitrary bytes through the strict reader, the writer and the record readers: nothing may crash,
// and whatever reads must write back to text that reads as the same tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/command_args.h"
#include "json/reader.h"
#include "json/writer.h"
#include "records/todo_draft_args.h"
#include "records/workflow_stage_args.h"
#include "records/workflow_writer.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void read_records(const larkwell::json::Value& value) {
  (void)larkwell::read_todo_draft(value);
  (void)larkwell::read_todo_steps(value);
  (void)larkwell::read_todo_status(value);
  (void)larkwell::read_workflow_stages(value);
  auto definition = larkwell::deserialize_workflow_definition_content(value);
  if (definition.ok()) {
    auto again = larkwell::json::parse_strict(larkwell::workflow_definition_text(*definition));
    check(again.ok());
    auto reread = larkwell::deserialize_workflow_definition_content(*again);
    check(reread.ok() && *reread == *definition);
  }
  (void)larkwell::deserialize_quick_due_setting_list_content(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = larkwell::json::parse_strict(text);
  if (value.ok()) {
    std::string written = larkwell::json::to_text(*value);
    auto again = larkwell::json::parse_strict(written);
    check(again.ok());
    check(larkwell::json::to_text(*again) == written);
    read_records(*value);
  }

  auto args = larkwell::json::parse_command_args(text);
  if (args.ok()) {
    (void)larkwell::json::read_arg(*args, "larkwell_create_task", "draft", larkwell::read_todo_draft);
    (void)larkwell::json::read_arg(*args, "larkwell_set_workflow", "stages", larkwell::read_workflow_stages);
    if (args->is_object()) {
      for (const auto& member : args->items()) read_records(larkwell::json::argument_value(member.value()));
    }
  }
  return 0;
}
