#pragma once
// A structural look at picture bytes from another program before they reach a decoder, which
// sizes its buffers from what the bytes state before it reads them.

#include <string_view>

namespace larkwell {

// Whether the bytes start as a PNG file does.
bool has_png_signature(std::string_view bytes);

// Whether every chunk that PNG bytes state lies within the bytes (true for bytes that are not a
// PNG): a few hundred bytes that state a chunk of a gigabyte would have the decoder take that much.
bool png_chunks_fit(std::string_view bytes);

// Whether the pixels that a BMP file states lie within the bytes (true for bytes that are not one):
// the decoder fills a picture of the stated size from a short file, and takes a compression it
// does not know for none.
bool bmp_pixels_fit(std::string_view bytes);

}  // namespace larkwell
