#pragma once
// Attachment ids: a UUID stem (32 hex digits, hyphenated, or hyphenated in braces), optionally
// followed by "." and an extension of 1 to 10 ASCII letters or digits. New ids are a fresh
// lower-case version-4 UUID plus the file's lower-cased usable extension.

#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell {

inline constexpr std::string_view kInvalidAttachmentIdMessage = "无效的附件标识";
inline constexpr std::string_view kNameMismatchMessage = "附件原名与实际文件类型不一致或无效";

Status validate_attachment_id(std::string_view id);

// A UUID in one of the three forms that ids and upgrade tokens take: 32 hexadecimal digits, the
// hyphenated form, or the hyphenated form in braces (either case).
bool is_attachment_uuid(std::string_view text);

// The usable extension of a file name, lower-cased, or empty text when it has none.
std::string lowercase_extension(std::string_view file_name);

// The id is valid, the name is at most 4096 bytes without NUL, and both share their usable
// extension (both empty counts as equal).
Status check_attachment_name_matches_id(std::string_view id, std::string_view name);

// A new id for a file with this original name.
std::string new_attachment_id(std::string_view original_name);

}  // namespace larkwell
