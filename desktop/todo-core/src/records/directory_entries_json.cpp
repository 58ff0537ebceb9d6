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

void write_categories_member(std::string& out, const std::vector<CategoryEntry>& categories) {
  json_out::key(out, "categories");
  out += '[';
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (i) out += ',';
    write_category_entry_json(categories[i], out);
  }
  out += ']';
}

void write_customers_member(std::string& out, const std::vector<CustomerEntry>& customers) {
  json_out::key(out, "customers");
  out += '[';
  for (std::size_t i = 0; i < customers.size(); ++i) {
    if (i) out += ',';
    write_customer_entry_json(customers[i], out);
  }
  out += ']';
}

}  // namespace larkwell
