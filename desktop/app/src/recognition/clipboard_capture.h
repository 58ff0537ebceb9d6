#pragma once
// The one reader of the clipboard: its text, its copied files and a picture, stored as
// attachments while it goes. The read as a whole never fails; what was not read or stored comes
// back as one notice.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/app.h"

namespace larkwell {

inline constexpr std::size_t kMaxClipboardTextFileBytes = 4'194'304;
// A file is read with one byte to spare, so a file that grew past the limit is noticed.
inline constexpr std::size_t kClipboardFileReadLimit = 67'108'865;

struct ClipboardCapture {
  std::string captured_text;
  std::vector<std::string> attachment_ids;
  std::optional<std::string> image_attachment_id;
  std::optional<std::string> notice;
};

struct ClipboardPictureCandidate {
  std::string bytes;
  std::string name;  // "剪贴板图片.<ext>"
};

// `save_text`: also store the text as an attachment. `picture_first`: a stored picture empties the
// text, and the picture formats are searched even beside text.
ClipboardCapture capture_clipboard(platform::App& app, bool save_text, bool picture_first);

// image/bmp first, then (with `scan_all_formats`) every other format that is a picture by its name
// or its content.
Result<std::vector<ClipboardPictureCandidate>> read_clipboard_picture_candidates(platform::App& app,
                                                                                 bool scan_all_formats);

// The picture extension that a format's name stands for; empty when none.
std::string image_extension_for_format_name(std::string_view name);
// The picture extension that the leading bytes show; empty when none.
std::string sniff_image_extension(std::string_view bytes);

}  // namespace larkwell
