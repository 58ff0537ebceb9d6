#pragma once
// Whether smart arrange is on and which extraction it uses (preference `smart_arrange`).

namespace larkwell {

enum class SmartArrangeSource { official, byok };

struct SmartArrangePreferences {
  bool enabled = false;
  SmartArrangeSource source = SmartArrangeSource::official;

  bool operator==(const SmartArrangePreferences&) const = default;
};

}  // namespace larkwell
