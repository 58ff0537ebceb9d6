#pragma once
// What the smart-arrange commands answer: the stored preferences, whether smart arrange can run
// with them now, and the message that goes with that.

#include <string>

#include "records/smart_arrange.h"

namespace larkwell {

struct SmartArrangeStatus {
  SmartArrangePreferences preferences;
  bool available = false;
  std::string message;  // e.g. "智能整理已关闭"

  bool operator==(const SmartArrangeStatus&) const = default;
};

}  // namespace larkwell
