#include <gtest/gtest.h>

#include "records/app_settings.h"
#include "records/reminder_action.h"
#include "records/selection_capture.h"
#include "records/todo_status.h"

namespace larkwell {
namespace {

TEST(EnumNames, StatusTextsRoundTripAndAreExact) {
  for (TodoStatus s : {TodoStatus::pending, TodoStatus::in_progress, TodoStatus::completed}) {
    EXPECT_EQ(parse_todo_status(todo_status_name(s)), s);
  }
  EXPECT_EQ(todo_status_name(TodoStatus::in_progress), "in_progress");
  for (const char* bad : {"Pending", "done", "in-progress", "", "pending "}) {
    EXPECT_FALSE(parse_todo_status(bad).has_value()) << bad;
  }
}

TEST(EnumNames, ReminderActionTextsRoundTripAndAreExact) {
  const char* names[] = {"open", "complete", "snooze", "ignore", "start"};
  for (const char* name : names) {
    auto action = parse_reminder_action(name);
    ASSERT_TRUE(action.has_value()) << name;
    EXPECT_EQ(reminder_action_name(*action), name);
  }
  EXPECT_FALSE(parse_reminder_action("Open").has_value());
}

TEST(RecordDefaults, SettingsAndSelectionDefaults) {
  const AppSettings s = default_app_settings();
  EXPECT_EQ(s.theme, "system");
  EXPECT_EQ(s.panel_opacity, 100);
  EXPECT_EQ(s.customer_label, "客户");
  ASSERT_EQ(s.quick_due_options.size(), 5u);
  EXPECT_EQ(s.quick_due_options[4], (QuickDueSetting{"+7天", 7}));
  EXPECT_EQ(s.todo_tab_order, (std::vector<std::string>{"today", "pending", "in_progress", "completed"}));
  EXPECT_FALSE(s.last_auto_backup_at.has_value());
  EXPECT_EQ(s.reminder_snooze_minutes, 10);

  const SelectionCapturePreferences p;
  EXPECT_FALSE(p.enabled);
  ASSERT_EQ(p.actions.size(), 5u);
  EXPECT_EQ(p.actions[2].id, SelectionAction::read_aloud);
  for (const auto& a : p.actions) EXPECT_TRUE(a.visible);
}

}  // namespace
}  // namespace larkwell
