#include "records/directory_entries_json.h"

#include "records/json_out.h"

namespace larkwell {

void write_category_entry_json(const CategoryEntry& entry, std::string& out) {
  using namespace json_out;
  out += '{';
  key(out, "originalName", true); string(out, entry.original_name);
  key(out, "displayName"); string(out, entry.display_name);
  key(out, "hidden"); boolean(out, entry.hidden);
  key(out, "builtIn"); boolean(out, entry.built_in);
  key(out, "color"); string(out, entry.color);
  key(out, "activeCount"); out += std::to_string(entry.active_count);
  out += '}';
}

void write_customer_entry_json(const CustomerEntry& entry, std::string& out) {
  using namespace json_out;
  out += '{';
  key(out, "originalName", true); string(out, entry.original_name);
  key(out, "displayName"); string(out, entry.display_name);
  key(out, "activeCount"); out += std::to_string(entry.active_count);
  out += '}';
}

}  // namespace larkwell
