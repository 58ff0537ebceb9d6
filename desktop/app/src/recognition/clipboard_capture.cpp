#include "recognition/clipboard_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/ascii_case.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/win32_error.h"
#include "platform/clipboard_targets.h"
#include "recognition/clipboard_attachments.h"

namespace larkwell {

namespace {

namespace fs = std::filesystem;
using platform::ClipboardOutcome;

constexpr std::string_view kTextReadFailed = "剪贴板文字读取失败";
constexpr std::string_view kFileListReadFailed = "读取剪贴板文件列表失败，请重新复制后重试";
constexpr std::string_view kOpenClipboardFailed = "打开剪贴板失败：";
constexpr std::string_view kFileMissing = "文件不存在或已被移动";
constexpr std::string_view kNotAFile = "剪贴板中的项目不是文件";
constexpr std::string_view kFileEmpty = "文件内容为空";
constexpr std::string_view kFileTooLarge = "文件超过 64 MB，暂不能作为附件保存";
constexpr std::string_view kFileBusy = "文件正在被占用，暂时无法读取";
constexpr std::string_view kFileReadFailed = "文件读取失败或超过 64 MB";
constexpr std::string_view kTextNotePrefix = "剪贴板文字：";
constexpr std::string_view kUnnamedFile = "剪贴板文件";
constexpr std::string_view kPictureNamePrefix = "剪贴板图片.";
constexpr std::string_view kNoteSeparator = "；";

constexpr std::array<std::string_view, 20> kTextFileExtensions = {
    "md",  "js",  "ts",  "py",  "txt", "csv",  "log",  "xml",  "htm",  "yml",
    "ini", "jsx", "tsx", "css", "rtf", "json", "html", "yaml", "toml", "markdown"};

std::string join_parts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// The path's last component when it is valid UTF-8, else nothing.
std::optional<std::string> last_component(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

// Opens a regular file for reading without waiting on a pipe or device put in its place.
int open_regular(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool is_text_file_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  ext = ascii_lower(std::string_view(ext).substr(1));
  return std::find(kTextFileExtensions.begin(), kTextFileExtensions.end(), ext) != kTextFileExtensions.end();
}

// The content of a copied text file, when it is one that reads as non-blank UTF-8 text.
std::optional<std::string> read_text_file(const fs::path& path) {
  if (!is_text_file_extension(path)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > kMaxClipboardTextFileBytes)
    return std::nullopt;
  int fd = open_regular(path);
  if (fd < 0) return std::nullopt;
  auto content = read_up_to(fd, kMaxClipboardTextFileBytes + 1);
  ::close(fd);
  if (!content || content->empty() || content->size() > kMaxClipboardTextFileBytes) return std::nullopt;
  if (!is_valid_utf8(*content) || is_blank(*content)) return std::nullopt;
  return std::move(*content);
}

// Reads one copied file for storing; the failure is the reason of its note.
Result<std::string> read_copied_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(std::string(kFileMissing));
  // Following links leaves directories and what is not a file at all (pipes, devices, sockets).
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotAFile));
  if (st.st_size == 0) return fail(std::string(kFileEmpty));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxClipboardAttachmentBytes)
    return fail(std::string(kFileTooLarge));
  int fd = open_regular(path);
  if (fd < 0) return fail(std::string(kFileBusy));
  auto bytes = read_up_to(fd, kClipboardFileReadLimit);
  ::close(fd);
  if (!bytes || bytes->size() > kMaxClipboardAttachmentBytes) return fail(std::string(kFileReadFailed));
  return std::move(*bytes);
}

bool decodes_within_limits(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxDecodedImageBytes) return false;
  auto image = decode_clipboard_image(bytes);
  return image.ok() && within_picture_limits(image->width, image->height);
}

bool is_png_id(std::string_view id) { return ascii_lower(id).ends_with(".png"); }

std::string open_failure_text(int error) {
  if (error == 0) error = EIO;
  return std::string(kOpenClipboardFailed) + "OSError(" + std::to_string(win32_error_from_errno(error)) +
         "): " + std::strerror(error);
}

// The format that the fixed picture step reads, and the one the file step reads.
bool skipped_in_scan(std::string_view name) {
  return name == platform::kBmpTarget || name == platform::kFileListTarget;
}

}  // namespace

std::string image_extension_for_format_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("png")) return "png";
  if (has("jpeg") || has("jpg")) return "jpg";
  if (has("bmp") || has("bitmap")) return "bmp";
  if (has("gif")) return "gif";
  if (has("webp")) return "webp";
  if (has("tiff") || has("tif")) return "tiff";
  if (has("ico") || has("icon")) return "ico";
  if (has("avif")) return "avif";
  if (has("heic") || has("heif")) return "heic";
  return "";
}

std::string sniff_image_extension(std::string_view b) {
  if (b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (b.starts_with("\xff\xd8\xff")) return "jpg";
  if (b.starts_with("BM")) return "bmp";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "gif";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
    return "tiff";
  if (b.starts_with(std::string_view("\0\0\1\0", 4))) return "ico";
  const std::size_t svg = b.find("<svg");
  if (svg != std::string_view::npos && svg <= 31) return "svg";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
    const std::string_view brand = b.substr(8, 4);
    for (std::string_view known : {"avif", "avis", "heic", "heix", "hevc", "mif1"}) {
      if (brand == known) return "avif";
    }
  }
  return "";
}

Result<std::vector<ClipboardPictureCandidate>> read_clipboard_picture_candidates(platform::App& app,
                                                                                 bool scan_all_formats) {
  platform::Clipboard& clipboard = app.clipboard();
  auto formats = clipboard.formats();
  if (formats.outcome == ClipboardOutcome::failed) return fail(open_failure_text(formats.error));
  std::vector<ClipboardPictureCandidate> candidates;
  auto read = [&](const std::string& name) -> std::optional<std::string> {
    auto data = clipboard.read_format(name, kMaxClipboardAttachmentBytes);
    if (data.outcome != ClipboardOutcome::value || data.value.empty()) return std::nullopt;
    return std::move(data.value);
  };
  const auto& names = formats.value;
  const std::string bmp(platform::kBmpTarget);
  if (std::find(names.begin(), names.end(), bmp) != names.end()) {
    if (auto bytes = read(bmp))
      candidates.push_back({std::move(*bytes), std::string(kPictureNamePrefix) + "bmp"});
  }
  if (!scan_all_formats) return candidates;
  for (const std::string& name : names) {
    if (skipped_in_scan(name)) continue;
    auto bytes = read(name);
    if (!bytes) continue;
    std::string ext = image_extension_for_format_name(name);
    if (ext.empty() && decodes_within_limits(*bytes)) ext = sniff_image_extension(*bytes);
    if (ext.empty()) continue;
    candidates.push_back({std::move(*bytes), std::string(kPictureNamePrefix) + ext});
  }
  return candidates;
}

ClipboardCapture capture_clipboard(platform::App& app, bool save_text, bool picture_first) {
  platform::Clipboard& clipboard = app.clipboard();
  ClipboardCapture capture;
  std::vector<std::string> notes;
  std::vector<std::string> text_parts;

  auto text_read = clipboard.read_text();
  std::string text;
  if (text_read.outcome == ClipboardOutcome::value)
    text = std::move(text_read.value);
  else if (text_read.outcome == ClipboardOutcome::failed)
    notes.emplace_back(kTextReadFailed);
  const bool text_blank = is_blank(text);

  auto files_read = clipboard.read_files();
  std::vector<fs::path> files;
  if (files_read.outcome == ClipboardOutcome::value)
    files = std::move(files_read.value);
  else if (files_read.outcome == ClipboardOutcome::failed)
    notes.emplace_back(kFileListReadFailed);

  auto keep_picture = [&](const Result<std::string>& id) {
    if (!id.ok()) return notes.push_back(id.message());
    capture.attachment_ids.push_back(*id);
    if (!capture.image_attachment_id && is_png_id(*id)) capture.image_attachment_id = *id;
  };

  if (files.empty()) {
    auto picture = clipboard.read_picture();
    if (picture.outcome == ClipboardOutcome::value) {
      const platform::Image& image = picture.value;
      if (!within_picture_limits(image.width, image.height)) {
        notes.emplace_back(kPictureTooLarge);
      } else {
        auto png = encode_pixels_as_png(
            image.width, image.height,
            std::string_view(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size()));
        if (!png.ok())
          notes.push_back(png.message());
        else
          keep_picture(store_capture_png(app, *png));
      }
    } else if (picture_first || text_blank) {
      const bool scan_all = !picture_first || text_blank;
      auto candidates = read_clipboard_picture_candidates(app, scan_all);
      if (!candidates.ok()) {
        notes.push_back(candidates.message());
      } else {
        auto chosen =
            std::find_if(candidates->begin(), candidates->end(),
                         [](const ClipboardPictureCandidate& c) { return decodes_within_limits(c.bytes); });
        if (chosen != candidates->end()) {
          auto png = transcode_image_to_png(chosen->bytes);
          if (!png.ok())
            notes.push_back(png.message());
          else
            keep_picture(store_capture_png(app, *png));
        } else {
          auto again = read_clipboard_picture_candidates(app, scan_all);
          if (!again.ok()) {
            notes.push_back(again.message());
          } else if (!again->empty()) {
            const ClipboardPictureCandidate& first = again->front();
            auto stored = store_capture_attachment(app, first.bytes, first.name);
            if (!stored.ok())
              notes.push_back(stored.message());
            else
              keep_picture(stored->first);
          }
        }
      }
    }
  }

  for (const fs::path& path : files) {
    const std::optional<std::string> name = last_component(path);
    const std::string display = name.value_or(std::string(kUnnamedFile));
    if (text_blank) {
      if (auto content = read_text_file(path)) text_parts.push_back(display + ":\n" + *content);
    }
    auto bytes = read_copied_file(path);
    if (!bytes.ok()) {
      notes.push_back(display + "：" + bytes.message());
      continue;
    }
    auto stored = store_capture_attachment(app, *bytes, display);
    if (!stored.ok()) {
      notes.push_back(display + "：" + stored.message());
      continue;
    }
    capture.attachment_ids.push_back(stored->first);
    if (stored->second && !capture.image_attachment_id) capture.image_attachment_id = stored->first;
  }

  capture.captured_text = text;
  if (is_blank(capture.captured_text) && !text_parts.empty())
    capture.captured_text = join_parts(text_parts, "\n\n");
  if (picture_first && capture.image_attachment_id && !is_blank(capture.captured_text))
    capture.captured_text.clear();

  if (save_text && !text_blank && !is_blank(capture.captured_text)) {
    auto stored = store_clipboard_text(app, capture.captured_text);
    if (stored.ok())
      capture.attachment_ids.push_back(*stored);
    else
      notes.push_back(std::string(kTextNotePrefix) + stored.message());
  }

  if (!notes.empty()) {
    const std::string listed = join_parts(notes, kNoteSeparator);
    capture.notice = capture.attachment_ids.empty()
                         ? "剪贴板内容未能完整保存：" + listed
                         : "已保留 " + std::to_string(capture.attachment_ids.size()) +
                               " 个附件；部分内容未能保存：" + listed;
  }
  return capture;
}

}  // namespace larkwell
