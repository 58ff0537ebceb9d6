#pragma once
// Compact JSON of the list entries, members in declaration order.

#include <string>
#include <vector>

#include "json/writer.h"
#include "records/directory_entries.h"

namespace larkwell {

// {"originalName","displayName","hidden","builtIn","color","activeCount"}
void write_category_entry_json(const CategoryEntry& entry, std::string& out);
// {"originalName","displayName","activeCount"}
void write_customer_entry_json(const CustomerEntry& entry, std::string& out);

// Member writers: `"categories":[...]` and `"customers":[...]`, the entries in list order.
void write_categories_member(json::Writer& out, const std::vector<CategoryEntry>& categories);
void write_customers_member(json::Writer& out, const std::vector<CustomerEntry>& customers);

}  // namespace larkwell
