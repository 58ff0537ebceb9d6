#pragma once
// The text forms of the program's plain enumerations: one table of texts per enumeration, indexed
// by the value's position in declaration order, and the readers and key names built on it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/read.h"
#include "json/value.h"

namespace larkwell {

template <class E, std::size_t N>
std::string_view enum_text_of(E value, const std::string_view (&texts)[N]) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? texts[index] : texts[0];
}

// Exact, case-sensitive match of one of the texts.
template <class E, std::size_t N>
std::optional<E> enum_from_text(std::string_view text, const std::string_view (&texts)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// From a parsed tree: "text", {"text": null} or, for records read back from a parsed tree,
// {"text": {}}; the complaint for another text lists the texts in declaration order.
template <class E, std::size_t N>
Result<E> enum_from_content(const json::Value& value, const std::string_view (&texts)[N],
                            json::EnumPayload payload = json::EnumPayload::null_or_empty_object) {
  auto index = json::detail::read_enum_index(value, std::span<const std::string_view>(texts, N), payload);
  if (!index.ok()) return std::move(index).error();
  return static_cast<E>(*index);
}

// null is none; any other value must read.
template <class E, std::size_t N>
Result<std::optional<E>> optional_enum_from_content(
    const json::Value& value, const std::string_view (&texts)[N],
    json::EnumPayload payload = json::EnumPayload::null_or_empty_object) {
  if (value.is_null()) return std::optional<E>();
  auto read = enum_from_content<E>(value, texts, payload);
  if (!read.ok()) return std::move(read).error();
  return std::optional<E>(*read);
}

// The value's key name: every hyphen-separated word of its text capitalised and the words joined
// ("request-in-progress" gives "RequestInProgress").
std::string enum_key_name(std::string_view text);

}  // namespace larkwell
