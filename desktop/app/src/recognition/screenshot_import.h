#pragma once
// `larkwell_import_attachment`: a picture that the page has redrawn as PNG arrives as Base64 and is
// stored unchanged as a new attachment once it has been read completely.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "kit/app_context.h"
#include "platform/app.h"
#include "platform/invoke.h"

namespace larkwell {

// The Base64 form of exactly 32 MiB, the largest argument of any command.
inline constexpr std::size_t kMaxScreenshotBase64Bytes = kLargestArgumentBytes;
inline constexpr std::size_t kMaxScreenshotBytes = 33'554'432;
inline constexpr std::uint64_t kMaxScreenshotPixels = 32'000'000;

// Reads the header, checks the size of the picture, then decodes every row and the chunks up to
// IEND; the pixels are thrown away. Failures are the user messages of the import.
Status check_png_image(std::string_view png);

// The Base64 text to the PNG bytes, byte for byte as received, after every check passed. Pure.
Result<std::string> decode_screenshot_image(std::string_view text);

// The picture is checked before the store lock is taken; then it is stored under that lock.
Result<std::string> import_screenshot_attachment(platform::App& app, std::string_view png,
                                                 const std::optional<std::string>& name);

void larkwell_import_attachment(platform::InvokeRequest& request);

}  // namespace larkwell
