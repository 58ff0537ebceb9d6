#pragma once
// The file version of a program: the fixed version block of its version resource when the file is
// a PE file, or of the note of our own that an ELF program carries (base/version_note.h).

#include <optional>
#include <string>

namespace larkwell::guard {

// The whole version data of the file (the note's descriptor, or the PE file's version resource);
// nothing when it has none, or when it is empty or larger than 1 MiB.
std::optional<std::string> read_version_data(const std::string& program_path);

// True when the file version is 0.2.13.0 or later: the program then understands the request to
// exit that the preflight sends.
bool supports_safe_exit(const std::string& program_path);

}  // namespace larkwell::guard
