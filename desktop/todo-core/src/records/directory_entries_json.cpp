#include "records/directory_entries_json.h"

namespace larkwell {

void write_category_entry_json(const CategoryEntry& entry, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("originalName").value(entry.original_name);
  w.key("displayName").value(entry.display_name);
  w.key("hidden").value(entry.hidden);
  w.key("builtIn").value(entry.built_in);
  w.key("color").value(entry.color);
  w.key("activeCount").value(entry.active_count);
  w.end_object();
}

void write_customer_entry_json(const CustomerEntry& entry, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("originalName").value(entry.original_name);
  w.key("displayName").value(entry.display_name);
  w.key("activeCount").value(entry.active_count);
  w.end_object();
}

void write_categories_member(json::Writer& out, const std::vector<CategoryEntry>& categories) {
  out.key("categories").begin_array();
  for (const CategoryEntry& entry : categories) out.value_by(write_category_entry_json, entry);
  out.end_array();
}

void write_customers_member(json::Writer& out, const std::vector<CustomerEntry>& customers) {
  out.key("customers").begin_array();
  for (const CustomerEntry& entry : customers) out.value_by(write_customer_entry_json, entry);
  out.end_array();
}

}  // namespace larkwell
