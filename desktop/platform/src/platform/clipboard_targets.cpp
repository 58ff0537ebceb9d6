#include "platform/clipboard_targets.h"

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/percent.h"
#include "base/picture_bounds.h"
#include "base/utf8.h"

namespace larkwell::platform {

namespace {

template <class T>
ClipboardRead<T> failed(int error) {
  ClipboardRead<T> read;
  read.outcome = ClipboardOutcome::failed;
  read.error = error;
  return read;
}

template <class T, class U>
ClipboardRead<T> same_outcome(const ClipboardRead<U>& other) {
  ClipboardRead<T> read;
  read.outcome = other.outcome;
  read.error = other.error;
  return read;
}

template <class T>
ClipboardRead<T> with_value(T value) {
  ClipboardRead<T> read;
  read.outcome = ClipboardOutcome::value;
  read.value = std::move(value);
  return read;
}

// Targets that describe the transfer rather than hold content.
constexpr std::array<std::string_view, 7> kProtocolTargets = {
    "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"};

}  // namespace

ClipboardRead<std::string> TargetClipboard::read_offered(std::string_view target, std::size_t max_bytes) {
  auto offered = targets();
  if (offered.outcome != ClipboardOutcome::value) return same_outcome<std::string>(offered);
  if (std::find(offered.value.begin(), offered.value.end(), target) == offered.value.end()) return {};
  // Offered but not handed over: the owner failed us.
  auto data = contents(std::string(target), max_bytes);
  if (data.outcome == ClipboardOutcome::absent) return failed<std::string>(EIO);
  return data;
}

ClipboardRead<std::string> TargetClipboard::read_text() {
  auto text = read_offered(kTextTarget, kMaxClipboardTextBytes);
  if (text.outcome == ClipboardOutcome::value && !is_valid_utf8(text.value))
    return failed<std::string>(EILSEQ);
  return text;
}

ClipboardRead<std::vector<std::filesystem::path>> TargetClipboard::read_files() {
  auto list = read_offered(kFileListTarget, kMaxClipboardFormatBytes);
  if (list.outcome != ClipboardOutcome::value) return same_outcome<std::vector<std::filesystem::path>>(list);
  auto paths = parse_uri_list(list.value);
  if (paths.empty()) return {};
  return with_value(std::move(paths));
}

ClipboardRead<Image> TargetClipboard::read_picture() {
  for (std::string_view target : {kPngTarget, kBmpTarget}) {
    auto data = read_offered(target, kMaxClipboardDecodeBytes);
    if (data.outcome == ClipboardOutcome::absent) continue;
    if (data.outcome == ClipboardOutcome::failed) return same_outcome<Image>(data);
    return decode_clipboard_pixels(data.value);
  }
  return {};
}

ClipboardRead<std::vector<std::string>> TargetClipboard::formats() {
  auto offered = targets();
  if (offered.outcome != ClipboardOutcome::value) return offered;
  std::vector<std::string> names;
  for (auto& name : offered.value) {
    if (std::find(kProtocolTargets.begin(), kProtocolTargets.end(), name) != kProtocolTargets.end()) continue;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  return with_value(std::move(names));
}

ClipboardRead<std::string> TargetClipboard::read_format(const std::string& name, std::size_t max_bytes) {
  return read_offered(name, max_bytes);
}

std::vector<std::filesystem::path> parse_uri_list(std::string_view list) {
  std::vector<std::filesystem::path> paths;
  while (!list.empty()) {
    std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Other schemes and hosts, and lines that are no path, are left out.
    if (auto path = local_path_of_file_uri(line)) paths.emplace_back(std::move(*path));
  }
  return paths;
}

std::string make_uri_list(const std::vector<std::filesystem::path>& paths) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string list;
  for (const auto& path : paths) {
    list += "file://";
    for (unsigned char c : path.string()) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
        list += static_cast<char>(c);
      } else {
        list += '%';
        list += kHex[c >> 4];
        list += kHex[c & 15];
      }
    }
    list += "\r\n";
  }
  return list;
}

ClipboardRead<Image> decode_clipboard_pixels(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxClipboardDecodeBytes) return failed<Image>(EFBIG);
  // Only the two formats the targets name: the decoder would take arbitrary bytes for a TGA
  // picture of any stated size.
  if (!has_png_signature(bytes) && !bytes.starts_with("BM")) return failed<Image>(EINVAL);
  if (!png_chunks_fit(bytes) || !bmp_pixels_fit(bytes)) return failed<Image>(EINVAL);
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &channels)) return failed<Image>(EINVAL);
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxClipboardPicturePixels) {
    return with_value(std::move(image));
  }
  stbi_uc* pixels = stbi_load_from_memory(data, size, &width, &height, &channels, 4);
  if (!pixels) return failed<Image>(EINVAL);
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  stbi_image_free(pixels);
  return with_value(std::move(image));
}

}  // namespace larkwell::platform
