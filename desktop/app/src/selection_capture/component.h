#pragma once
// The native selection component that this program carries and writes out for its worker.

#include <string_view>

namespace larkwell::selection {

inline constexpr const char* kComponentFileName = "tesselcore.so";

// The bytes of tesselcore.so as built with this program.
std::string_view carried_component();

}  // namespace larkwell::selection
