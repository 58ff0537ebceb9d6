#pragma once
// The answer of the attachment metadata command: one object keyed by attachment id, in ascending
// byte order of the ids, each {"name","size"}.

#include <string>

#include "attachments/files.h"

namespace larkwell {

std::string attachment_meta_text(const AttachmentNames& names);

}  // namespace larkwell
