#pragma once
// The clipboard reads of the program on top of X11-style targets: a host supplies the target list
// and one target's data, and this class picks and converts the targets (UTF8_STRING for text,
// text/uri-list for copied files, image/png then image/bmp for a picture).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "platform/services.h"

namespace larkwell::platform {

inline constexpr std::string_view kTextTarget = "UTF8_STRING";
inline constexpr std::string_view kFileListTarget = "text/uri-list";
inline constexpr std::string_view kPngTarget = "image/png";
inline constexpr std::string_view kBmpTarget = "image/bmp";
// Clipboard text is kept up to this size; the callers refuse what is over their own limits.
inline constexpr std::size_t kMaxClipboardTextBytes = 2 * kMaxClipboardFormatBytes;

class TargetClipboard : public Clipboard {
 public:
  ClipboardRead<std::string> read_text() override;
  ClipboardRead<std::vector<std::filesystem::path>> read_files() override;
  ClipboardRead<Image> read_picture() override;
  ClipboardRead<std::vector<std::string>> formats() override;
  ClipboardRead<std::string> read_format(const std::string& name, std::size_t max_bytes) override;

 protected:
  // Every target on offer, the protocol's own ones (TARGETS, TIMESTAMP...) included; an empty list
  // when nobody owns the clipboard.
  virtual ClipboardRead<std::vector<std::string>> targets() = 0;
  // One target's data; more than `max_bytes` fails with EFBIG.
  virtual ClipboardRead<std::string> contents(const std::string& target, std::size_t max_bytes) = 0;

 private:
  ClipboardRead<std::string> read_offered(std::string_view target, std::size_t max_bytes);
};

// The local paths of a text/uri-list: "file:" addresses on this host, read as
// local_path_of_file_uri reads them; comments and other addresses are left out.
std::vector<std::filesystem::path> parse_uri_list(std::string_view list);
// The text/uri-list of these paths.
std::string make_uri_list(const std::vector<std::filesystem::path>& paths);

// PNG or BMP bytes (by their signatures) as RGBA; a picture outside kMaxClipboardPicturePixels comes back
// with its size and no pixels, and data over kMaxClipboardDecodeBytes or that does not decode fails.
ClipboardRead<Image> decode_clipboard_pixels(std::string_view bytes);

}  // namespace larkwell::platform
