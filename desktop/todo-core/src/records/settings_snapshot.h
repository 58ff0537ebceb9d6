#pragma once
// Everything the settings page shows, built fresh under the store lock for every answer of the
// settings, category, customer and API key commands, and never kept.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/app_settings.h"
#include "records/directory_entries.h"

namespace larkwell {

struct SettingsSnapshot {
  AppSettings settings;  // `startWithWindows` mirrors the session's start-up entry
  std::vector<CustomerEntry> customers;
  std::vector<CategoryEntry> categories;
  std::map<std::string, bool> key_configured;  // by provider id, ascending
  std::string data_directory;
  std::string screenshot_directory;
  bool data_directory_is_default = false;
  bool screenshot_directory_is_default = false;
  std::optional<std::string> storage_root;
  std::string version;

  bool operator==(const SettingsSnapshot&) const = default;
};

}  // namespace larkwell
