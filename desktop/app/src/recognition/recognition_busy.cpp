#include "recognition/recognition_busy.h"

namespace larkwell {

std::atomic<bool>& recognition_busy() {
  static std::atomic<bool> busy{false};
  return busy;
}

std::shared_ptr<RecognitionBusyGuard> RecognitionBusyGuard::take() {
  bool clear = false;
  if (!recognition_busy().compare_exchange_strong(clear, true)) return nullptr;
  return std::shared_ptr<RecognitionBusyGuard>(new RecognitionBusyGuard());
}

}  // namespace larkwell
