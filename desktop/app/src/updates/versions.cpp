#include "updates/versions.h"

#include <string>

namespace larkwell {
namespace {

// Exactly `N` parts of ASCII digits separated by '.', each at most 2^32 - 1.
template <std::size_t N>
std::optional<std::array<std::uint32_t, N>> parse_parts(std::string_view text, bool leading_zeros) {
  std::array<std::uint32_t, N> parts{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t begin = at;
    std::uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      if (value > 0xFFFF'FFFFull) return std::nullopt;
      ++at;
    }
    if (at == begin) return std::nullopt;
    if (!leading_zeros && at - begin > 1 && text[begin] == '0') return std::nullopt;
    parts[i] = static_cast<std::uint32_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

}  // namespace

Result<ReleaseVersion> parse_release_version(std::string_view text) {
  if (auto parts = parse_parts<3>(text, false)) return *parts;
  return fail(std::string(kBadVersionMessage));
}

std::optional<Webview2Version> parse_webview2_version(std::string_view text) {
  return parse_parts<4>(text, true);
}

Result<bool> is_newer_release(std::string_view candidate, std::string_view current) {
  auto a = parse_release_version(candidate);
  if (!a) return fail(std::string(kBadVersionMessage));
  auto b = parse_release_version(current);
  if (!b) return fail(std::string(kBadVersionMessage));
  return *a > *b;
}

}  // namespace larkwell
