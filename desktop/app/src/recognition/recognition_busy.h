#pragma once
// The one recognition the application runs at a time, whichever feature asked for it (the
// clipboard, an attachment, the capture shortcut, the selection card): a recognition takes the flag
// from clear to set before its job starts, and the job clears it when it ends, on every path.

#include <atomic>
#include <memory>
#include <string_view>

namespace larkwell {

inline constexpr std::string_view kRecognitionBusyMessage = "正在识别，请等待当前识别完成";

std::atomic<bool>& recognition_busy();

// One hold of the flag; the job keeps it and lets go when the last copy ends.
class RecognitionBusyGuard {
 public:
  // Null when another recognition holds the flag.
  static std::shared_ptr<RecognitionBusyGuard> take();
  RecognitionBusyGuard(const RecognitionBusyGuard&) = delete;
  RecognitionBusyGuard& operator=(const RecognitionBusyGuard&) = delete;
  ~RecognitionBusyGuard() { recognition_busy().store(false); }

 private:
  RecognitionBusyGuard() = default;
};

}  // namespace larkwell
