#pragma once
// Test helper: a result's failure text, empty for a success, for tables of cases that expect one.

#include <string>

namespace larkwell::testing {

template <class R>
std::string message_of(const R& result) {
  return result.ok() ? std::string() : result.message();
}

}  // namespace larkwell::testing
