#pragma once
// Pictures made in tests: a 1-bit grey PNG of any size, written chunk by chunk, so that pictures
// of millions of pixels cost a few bytes; and lines of text drawn with Pango, for the text
// recognition.

#include <cstdint>
#include <filesystem>
#include <string>

namespace larkwell::test {

// Every pixel black.
std::string grey_png(std::uint32_t width, std::uint32_t height);

enum class Background { white, transparent };

// `text` (lines split by '\n') in black 48-pixel Noto Sans CJK SC with a margin of 40 pixels,
// saved as a PNG file.
void draw_text_png(const std::filesystem::path& file, const char* text,
                   Background background = Background::white);

}  // namespace larkwell::test
