#include "records/json_out.h"

#include "json/writer.h"

namespace larkwell::json_out {

void string(std::string& out, std::string_view text) { json::append_string(out, text); }

void integer(std::string& out, std::int64_t value) { out += std::to_string(value); }

}  // namespace larkwell::json_out
