#pragma once
// The native selection component that this program carries and writes out for its worker.

#include <cstddef>
#include <string_view>

namespace larkwell::selection {

inline constexpr const char* kComponentFileName = "tesselcore.so";
// The most a written-out component may hold when it is read back and checked.
inline constexpr std::size_t kMaxComponentBytes = 256u << 20;

// The bytes of tesselcore.so as built with this program.
std::string_view carried_component();

}  // namespace larkwell::selection
