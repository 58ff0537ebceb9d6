#pragma once
// Safe stored file names for attachments, valid on Windows disks and in ZIP archives, and their
// uniqueness within one folder or archive (ignoring letter case under full Unicode lower-casing).

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace larkwell {

// 1 to 240 bytes, not "." or "..", not ending in space or ".", no control or forbidden
// character (< > : " / \ | ? *), and not a reserved device name.
bool is_valid_attachment_file_name(std::string_view name);

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (also with ¹ ² ³), compared on the upper-cased stem
// before the first "." with trailing white space removed.
bool is_reserved_device_name(std::string_view name);

// Control and forbidden characters become "_"; bidirectional controls (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which can make a name show another extension, are dropped.
std::string filter_file_name_chars(std::string_view text);

// The text without its bidirectional controls (the same ones), as an original name is shown: the
// name stays as the user gave it, but "\u202Egpj.exe" no longer shows as "exe.jpg".
std::string strip_bidi_controls(std::string_view text);

// A safe file name for the attachment `id` from the user's original name, or the id itself.
std::string sanitize_attachment_file_name(std::string_view original_name, std::string_view id);

// `name` when its lower-cased form is not taken, else "stem (N).ext" for the first N = 2, 3, ...
// whose lower-cased form is neither taken nor preferred. The chosen form joins `taken`.
// Both sets hold lower-cased names (to_lowercase).
std::string make_unique_attachment_name(std::string_view name, std::string_view id,
                                        std::set<std::string>& taken, const std::set<std::string>& preferred);

// One step over a folder listing: the next entry's name, lower-cased; nothing at the end or on a
// listing error, which is stored in `error` as the attachment-index failure message.
std::optional<std::string> next_folder_file_name(std::filesystem::directory_iterator& listing,
                                                 std::optional<std::string>& error);

}  // namespace larkwell
