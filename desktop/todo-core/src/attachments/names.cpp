#include "attachments/names.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <stdexcept>

#include "attachments/attachment_id.h"
#include "base/text.h"

namespace larkwell {

namespace {

constexpr std::size_t kMaxNameBytes = 240;
constexpr std::size_t kMaxStemBytes = 180;
constexpr std::u32string_view kForbidden = U"<>:\"/\\|?*";

bool is_control(UChar32 c) { return c < 32 || (c >= 127 && c <= 159); }
bool is_forbidden(UChar32 c) { return kForbidden.find(static_cast<char32_t>(c)) != kForbidden.npos; }

// Code points of UTF-8 text; an invalid sequence gives a negative value for its bytes.
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

std::string trim_trailing_white_space(std::string_view text) {
  std::size_t keep = 0;
  std::size_t offset = 0;
  for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
    offset += bytes.size();
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) keep = offset;
  });
  return std::string(text.substr(0, keep));
}

std::string upper_case(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_trailing_dots_and_spaces(std::string_view text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// At most `limit` bytes from the start, never splitting a character.
std::string_view cut_to_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t keep = 0;
  std::size_t offset = 0;
  bool done = false;
  for_each_code_point(text, [&](UChar32, std::string_view bytes) {
    if (done) return;
    if (offset + bytes.size() > limit) {
      done = true;
      return;
    }
    offset += bytes.size();
    keep = offset;
  });
  return text.substr(0, keep);
}

}  // namespace

bool is_reserved_device_name(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string stem = upper_case(trim_trailing_white_space(name.substr(0, dot)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  if (stem.size() < 4) return false;
  std::string_view prefix(stem.data(), 3);
  if (prefix != "COM" && prefix != "LPT") return false;
  std::string_view tail = std::string_view(stem).substr(3);
  if (tail.size() == 1 && tail[0] >= '1' && tail[0] <= '9') return true;
  return tail == "\u00B9" || tail == "\u00B2" || tail == "\u00B3";
}

bool is_valid_attachment_file_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (name == "." || name == "..") return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  bool clean = true;
  for_each_code_point(name, [&](UChar32 c, std::string_view) {
    if (c < 0 || is_control(c) || is_forbidden(c)) clean = false;
  });
  return clean && !is_reserved_device_name(name);
}

std::string filter_file_name_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
    if (c < 0 || is_control(c) || is_forbidden(c))
      out += '_';
    else if (u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL))
      return;  // dropped: an override would show "\u202Eexe.txt" as "txt.exe"
    else
      out += bytes;
  });
  return out;
}

std::string strip_bidi_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) out += bytes;
  });
  return out;
}

std::string sanitize_attachment_file_name(std::string_view original_name, std::string_view id) {
  std::size_t slash = original_name.find_last_of("/\\");
  std::string_view segment =
      slash == std::string_view::npos ? original_name : original_name.substr(slash + 1);
  std::string filtered = filter_file_name_chars(segment);
  std::string_view base = trim_trailing_dots_and_spaces(filtered);

  std::string_view stem = base;
  std::string extension;
  if (id.find('.') != std::string_view::npos) {
    std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return std::string(id);
    extension = std::string(base.substr(dot));
    stem = base.substr(0, dot);
  }
  stem = trim_trailing_dots_and_spaces(cut_to_bytes(stem, kMaxStemBytes));
  if (stem.empty()) return std::string(id);
  std::string candidate = is_reserved_device_name(stem) ? "_" + std::string(stem) : std::string(stem);
  candidate += extension;
  if (is_valid_attachment_file_name(candidate) && check_attachment_name_matches_id(id, candidate))
    return candidate;
  return std::string(id);
}

std::string make_unique_attachment_name(std::string_view name, std::string_view id,
                                        std::set<std::string>& taken,
                                        const std::set<std::string>& preferred) {
  if (taken.insert(to_lowercase(name)).second) return std::string(name);
  std::string_view stem = name;
  std::string_view extension;
  if (id.find('.') != std::string_view::npos) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) throw std::logic_error("validated extension");
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  for (unsigned long long n = 2;; ++n) {
    std::string candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
    std::string lowered = to_lowercase(candidate);
    if (preferred.count(lowered)) continue;
    if (taken.insert(lowered).second) return candidate;
  }
}

std::optional<std::string> next_folder_file_name(std::filesystem::directory_iterator& listing,
                                                 std::optional<std::string>& error) {
  if (listing == std::filesystem::directory_iterator()) return std::nullopt;
  std::string name = to_lowercase(listing->path().filename().native());
  std::error_code ec;
  listing.increment(ec);
  if (ec) {
    error =
        "附件索引操作失败，文件已保留：" + ec.message() + " (os error " + std::to_string(ec.value()) + ")";
    listing = std::filesystem::directory_iterator();
  }
  return name;
}

}  // namespace larkwell
