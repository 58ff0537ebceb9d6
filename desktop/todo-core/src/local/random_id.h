#pragma once
// Fresh identifiers from the system's cryptographic random source.

#include <string>

#include "base/uuid.h"

namespace larkwell {

// A version-4 UUID in lower-case hyphenated form (36 characters).
inline std::string random_uuid_v4() { return new_uuid_v4(); }

// `count` random ASCII letters and digits.
std::string random_alphanumeric(std::size_t count);

}  // namespace larkwell
