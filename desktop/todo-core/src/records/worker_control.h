#pragma once
// The selection worker's control message: one line on the worker's standard input states the whole
// control state, which the worker takes over in place of its own.

#include <string>
#include <vector>

namespace larkwell {

struct WorkerControl {
  bool paused = false;
  // Program file names, passed on byte for byte: no trimming, case change or de-duplication.
  std::vector<std::string> excluded_apps;

  bool operator==(const WorkerControl&) const = default;
};

}  // namespace larkwell
