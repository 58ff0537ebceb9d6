#pragma once
// The category and customer lists that the settings and application snapshots show. Neither is a
// record of its own in the database: both are built from the tasks and the display preferences.

#include <cstdint>
#include <string>

namespace larkwell {

struct CategoryEntry {
  std::string original_name;
  std::string display_name;  // the alias, else the name
  bool hidden = false;
  bool built_in = false;
  std::string color;               // empty when none is set
  std::uint64_t active_count = 0;  // visible tasks of the category, completed ones included

  bool operator==(const CategoryEntry&) const = default;
};

struct CustomerEntry {
  std::string original_name;       // the spelling first met on the visible tasks
  std::string display_name;        // the alias, else the name
  std::uint64_t active_count = 0;  // the customer's visible tasks that are not completed

  bool operator==(const CustomerEntry&) const = default;
};

}  // namespace larkwell
