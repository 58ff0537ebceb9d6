#include "store/preference_records.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include <unicode/utf8.h>

#include "base/text.h"
#include "records/selection_capture_json.h"
#include "records/smart_arrange_json.h"
#include "store/preferences.h"

namespace larkwell {

namespace {

constexpr std::size_t kMaxExcludedApps = 100;
constexpr std::size_t kMaxExcludedAppCharacters = 120;

bool forbidden_in_app(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

}  // namespace

Result<SmartArrangePreferences> load_smart_arrange_preferences(sqlite::Connection& db) {
  LARKWELL_TRY(std::optional<std::string> text, read_preference(db, "smart_arrange"));
  if (!text) return SmartArrangePreferences{};
  Result<SmartArrangePreferences> preferences = parse_smart_arrange_preferences_json(*text);
  if (!preferences.ok()) return fail("智能整理设置无法读取，请重新设置");
  return preferences;
}

Result<SmartArrangePreferences> save_smart_arrange_preferences(sqlite::Connection& db,
                                                               const SmartArrangePreferences& preferences) {
  std::string text;
  serialize_smart_arrange_preferences(preferences, text);
  LARKWELL_TRY_STATUS(write_preferences(db, {{"smart_arrange", text}}));
  return preferences;
}

Result<SelectionCapturePreferences> load_selection_capture_preferences(sqlite::Connection& db) {
  LARKWELL_TRY(std::optional<std::string> text, read_preference(db, "selection_capture"));
  if (!text) return SelectionCapturePreferences{};
  Result<SelectionCapturePreferences> preferences = parse_selection_capture_preferences_json(*text);
  if (!preferences.ok()) return fail("划词设置无法读取");
  return preferences;
}

std::optional<std::string> normalize_excluded_app(std::string_view app) {
  std::string normalized = to_lowercase(trim_white_space(app));
  if (normalized.empty() || scalar_count(normalized) > kMaxExcludedAppCharacters) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(normalized.data());
  const auto length = static_cast<std::int32_t>(normalized.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || forbidden_in_app(static_cast<char32_t>(c))) return std::nullopt;
  }
  return normalized;
}

Result<SelectionCapturePreferences> save_selection_capture_preferences(
    sqlite::Connection& db, const SelectionCapturePreferences& preferences) {
  std::set<SelectionAction> ids;
  for (const SelectionActionItem& item : preferences.actions) ids.insert(item.id);
  if (preferences.actions.size() != 5 || ids.size() != 5) return fail("划词按钮配置无效");
  // Counted before normalising and before repeats are dropped.
  if (preferences.excluded_apps.size() > kMaxExcludedApps) return fail("不显示的应用数量超过限制");
  std::set<std::string> apps;  // byte order, each once
  for (const std::string& app : preferences.excluded_apps) {
    std::optional<std::string> normalized = normalize_excluded_app(app);
    if (!normalized) return fail("应用标识无效");
    apps.insert(std::move(*normalized));
  }
  SelectionCapturePreferences stored = preferences;
  stored.excluded_apps.assign(apps.begin(), apps.end());
  std::string text;
  serialize_selection_capture_preferences(stored, text);
  LARKWELL_TRY_STATUS(write_preferences(db, {{"selection_capture", text}}));
  return stored;
}

}  // namespace larkwell
