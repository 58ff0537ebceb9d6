#pragma once
// Moving an attachment folder from the plain layout to the named layout. Old files are never
// changed: each one whose name changes is copied through a temporary file and compared byte for
// byte; the index is built whole in a temporary file and moved into place in one step; and the
// single bit layout.committed decides between going forward (deleting the old files after a
// second comparison) and going back (deleting the copies and the index).

#include <string_view>

#include "attachments/files.h"
#include "base/result.h"

namespace larkwell {

Status build_attachment_index(const AttachmentRoot& root, std::string_view token);
Status commit_attachment_layout(const AttachmentRoot& root, std::string_view token);
Result<bool> read_attachment_layout_state(const AttachmentRoot& root, std::string_view token);
Status remove_legacy_attachment_files(const AttachmentRoot& root);
Status roll_back_attachment_layout(const AttachmentRoot& root, std::string_view token);

}  // namespace larkwell
