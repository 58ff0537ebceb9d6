#pragma once
// A benchmark's summary of repeated timings: the median, the tail and the worst, so that one slow
// round is seen and not hidden behind the typical one.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace larkwell::bench {

struct Figures {
  double median = 0;
  double p90 = 0;
  double max = 0;
};

inline Figures figures_of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const auto at = [&](double share) {
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
  };
  return Figures{v[v.size() / 2], at(0.9), v.back()};
}

// "median 12.3 ms (p90 14.0, max 20.1)"
inline std::string describe_ms(const std::vector<double>& v) {
  const Figures f = figures_of(v);
  char text[96];
  std::snprintf(text, sizeof text, "median %.1f ms (p90 %.1f, max %.1f)", f.median, f.p90, f.max);
  return text;
}

}  // namespace larkwell::bench
