#pragma once
// The two version syntaxes of updates: the program's release version (three numbers, no leading
// zeros) and the web-view runtime's four-part version.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace larkwell {

inline constexpr std::string_view kBadVersionMessage = "版本号格式无效";

using ReleaseVersion = std::array<std::uint32_t, 3>;
using Webview2Version = std::array<std::uint32_t, 4>;

// "major.minor.patch": digits only, no leading zero (a lone "0" is fine), each at most 2^32 - 1.
Result<ReleaseVersion> parse_release_version(std::string_view text);
// Four parts of digits, leading zeros allowed, each at most 2^32 - 1.
std::optional<Webview2Version> parse_webview2_version(std::string_view text);
// Whether `candidate` is a later release than `current`; kBadVersionMessage when either is no
// release version.
Result<bool> is_newer_release(std::string_view candidate, std::string_view current);

}  // namespace larkwell
