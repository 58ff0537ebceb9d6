#include "guard/unfinished_step.h"

namespace larkwell::guard {

std::mutex& unfinished_step_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace larkwell::guard
