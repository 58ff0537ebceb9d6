#include "feedback/unread_monitor.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

constexpr const char* kReplyA = "0b5f1c2e-7d43-4a58-9b1e-2f6c8d9a0e11";
constexpr const char* kReplyB = "{7E2A9C41-53B8-4F06-A1D2-C3B4E5F60718}";

FeedbackUnreadSnapshot unread(std::uint32_t count, std::optional<std::string> id,
                              std::optional<std::string> at) {
  return FeedbackUnreadSnapshot{count, std::move(id), std::move(at)};
}

TEST(FeedbackNotify, EachReplyIsAnnouncedOnceAndNeverAnEarlierOne) {
  struct Step {
    const char* name;
    std::string account;
    FeedbackUnreadSnapshot snapshot;
    bool notify;
  };
  const Step steps[] = {
      {"a first reply", "acct-1", unread(1, kReplyA, "2026-03-01T10:00:00Z"), true},
      {"the same reply again", "acct-1", unread(1, kReplyA, "2026-03-01T10:00:00Z"), false},
      {"the same instant written with another offset", "acct-1",
       unread(1, kReplyA, "2026-03-01 18:00:00+08:00"), false},
      {"another reply at the same time", "acct-1", unread(2, kReplyB, "2026-03-01T10:00:00Z"), true},
      {"an earlier reply", "acct-1",
       unread(3, "1a2b3c4d-0000-4000-8000-000000000001", "2026-03-01T09:59:59Z"), false},
      {"nothing unread", "acct-1", unread(0, "1a2b3c4d-0000-4000-8000-000000000002", "2026-03-01T11:00:00Z"),
       false},
      {"a time that is not RFC 3339", "acct-1",
       unread(1, "1a2b3c4d-0000-4000-8000-000000000003", "2026-03-01"), false},
      {"an id that is not a UUID", "acct-1", unread(1, "reply-1", "2026-03-01T12:00:00Z"), false},
      {"no time", "acct-1", unread(1, "1a2b3c4d-0000-4000-8000-000000000004", std::nullopt), false},
      {"a later reply", "acct-1", unread(1, "1a2b3c4d-0000-4000-8000-000000000005", "2026-03-01T10:00:01Z"),
       true},
      // Another account starts from nothing: an older reply of its own is news.
      {"another account", "acct-2", unread(1, kReplyA, "2026-02-01T00:00:00Z"), true},
      {"nobody signed in", "", unread(1, kReplyA, "2026-02-01T00:00:00Z"), false},
      {"back to the account, which was forgotten", "acct-2", unread(1, kReplyA, "2026-02-01T00:00:00Z"),
       true},
  };
  FeedbackNotifyMemory memory;
  for (const Step& step : steps) {
    EXPECT_EQ(decide_feedback_notify(memory, step.account, step.snapshot), step.notify) << step.name;
  }
}

}  // namespace
}  // namespace larkwell
