#include "attachments/attachment_id.h"

#include "base/uuid.h"

namespace larkwell {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The final component of a name, split at "/" and "\" (trailing separators do not count).
std::string_view final_component(std::string_view name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool is_attachment_uuid(std::string_view text) {
  // parse_uuid also reads the "urn:uuid:" form, which these never take.
  return text.find(':') == std::string_view::npos && parse_uuid(text).has_value();
}

Status validate_attachment_id(std::string_view id) {
  auto invalid = [] { return fail(std::string(kInvalidAttachmentIdMessage)); };
  if (id.find_first_of("/:\\") != std::string_view::npos) return invalid();
  std::size_t dot = id.find('.');
  std::string_view stem = id.substr(0, dot);
  if (!is_attachment_uuid(stem)) return invalid();
  if (dot == std::string_view::npos) return {};
  std::string_view extension = id.substr(dot + 1);
  if (extension.empty()) return {};
  if (extension.size() > 10) return invalid();
  for (char c : extension)
    if (!is_ascii_alnum(c)) return invalid();
  return {};
}

std::string lowercase_extension(std::string_view file_name) {
  std::string_view component = final_component(file_name);
  if (component == "..") return {};
  std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view extension = component.substr(dot + 1);
  if (extension.empty() || extension.size() > 10) return {};
  std::string lowered;
  for (char c : extension) {
    if (!is_ascii_alnum(c)) return {};
    lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lowered;
}

Status check_attachment_name_matches_id(std::string_view id, std::string_view name) {
  LARKWELL_TRY_STATUS(validate_attachment_id(id));
  if (name.size() > 4096 || name.find('\0') != std::string_view::npos ||
      lowercase_extension(id) != lowercase_extension(name))
    return fail(std::string(kNameMismatchMessage));
  return {};
}

std::string new_attachment_id(std::string_view original_name) {
  std::string id = new_uuid_v4();
  std::string extension = lowercase_extension(original_name);
  if (!extension.empty()) id += "." + extension;
  return id;
}

}  // namespace larkwell
