#pragma once
// The attachment commands: attaching stored files to a task, storing a picked file, the original
// names, a screenshot as a data URL, and opening an attachment with the user's programs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/invoke.h"

namespace larkwell {

void larkwell_append_attachments(platform::InvokeRequest& request);
void larkwell_import_attachment_file(platform::InvokeRequest& request);
void larkwell_attachment_meta(platform::InvokeRequest& request);
void larkwell_attachment_data_url(platform::InvokeRequest& request);
void larkwell_open_attachment(platform::InvokeRequest& request);

// Whether the extension of the path's last component is one of the executable types that are
// never handed to a program to open.
bool is_executable_attachment(const std::filesystem::path& path);

// Whether a file must be shown in the file manager instead of opened: an executable type, an
// execute bit, or content that starts a program (an ELF or PE image, a script, a desktop entry).
bool must_reveal_attachment(const std::filesystem::path& path, std::string_view head);

}  // namespace larkwell
