#pragma once
// tesselcore: which text is selected in a given window right now, and where. Plain C functions,
// integer results, caller-owned little-endian blocks; nothing crosses the boundary that the
// component allocated, and no call throws.
//
// Result block (32,808 bytes): u64 generation at 0; u32 method at 8 (1 accessibility text
// selection, 2 the X11 PRIMARY selection, 99 clipboard copy, 0 none); u32 rectangle kind at 12 (2
// when the rectangle is valid); i32 left, top, right, bottom at 16..28 (screen pixels); u32 text
// length at 32 (UTF-16 units, at most 16,384); the UTF-16LE text from 36; 4 reserved bytes.
//
// Capture results: 1 text captured, 0 nothing found, -1 no block or the thread is not initialised,
// -2 abandoned (the window is gone, a newer generation was announced, or the foreground is another
// top-level window), -3 refused (a password field has the focus).

#include <cstdint>

#define TESSELCORE_EXPORT extern "C" __attribute__((visibility("default")))

using lab_window = std::uint64_t;  // an X11 window id

TESSELCORE_EXPORT std::int32_t lab_gesture_abi_version();
TESSELCORE_EXPORT std::int32_t lab_initialize();
TESSELCORE_EXPORT void lab_set_generation(std::uint64_t generation);
TESSELCORE_EXPORT std::int32_t lab_capture(lab_window target, std::uint64_t generation, std::uint8_t* block);
TESSELCORE_EXPORT std::int32_t lab_capture_at(lab_window target, std::uint64_t generation,
                                              std::int32_t press_x, std::int32_t press_y,
                                              std::int32_t release_x, std::int32_t release_y,
                                              std::uint8_t* block);
TESSELCORE_EXPORT std::int32_t lab_capture_gesture(lab_window target, std::uint64_t generation,
                                                   std::int32_t press_x, std::int32_t press_y,
                                                   std::int32_t release_x, std::int32_t release_y,
                                                   std::uint32_t press_cursor, std::uint32_t release_cursor,
                                                   std::uint8_t* block);
TESSELCORE_EXPORT std::int32_t lab_get_diagnostics(std::uint8_t* out64);
TESSELCORE_EXPORT std::int32_t lab_get_uia_diagnostics(std::uint8_t* out88);
TESSELCORE_EXPORT std::int32_t lab_get_search_diagnostics(std::uint8_t* out144);
TESSELCORE_EXPORT std::int32_t lab_get_ownership_diagnostics(std::uint8_t* out200);
TESSELCORE_EXPORT void lab_shutdown();
