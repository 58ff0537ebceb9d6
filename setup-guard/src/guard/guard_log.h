#pragma once
// The per-installer log in the temporary folder: UTF-16LE with a byte-order mark, one line per
// event that carries the context's last Windows error number and current target.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "guard/guard_context.h"

namespace larkwell::guard {

// TMPDIR when set, else /tmp, with a trailing '/'.
std::string temporary_folder();

// "<temporary folder>Larkwell-install-<pid>.log".
std::string log_path_for(std::uint32_t installer_pid);

// Appends "<event>; win32Error=<n>; target=<target>" and CR LF; best effort, never fails outward,
// and writes nothing while the context has no log path.
void append_log_line(const GuardContext& context, std::string_view event);

// The reason code that the log shows for a failure: its kind's name, "unknown" for a failure of no
// kind of the guard's.
std::string_view reason_code(const Error& failure);

}  // namespace larkwell::guard
