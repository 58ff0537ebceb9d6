#pragma once
// Command arguments as the web-view framework hands them to a command: one JSON object whose
// members are sorted by name, a repeated member keeping its last value. Each argument is looked up
// by its key and read by a record reader (json/read.h); readers visit object members in that sorted
// order, so the first wrong member in byte order of the names is the one reported.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "json/json_in.h"
#include "json/value.h"

namespace larkwell::json {

// The argument object from the request body: sorted members, the last of repeated ones kept.
// Refused: text that is not one JSON value, a byte order mark, a NUL byte, nesting beyond
// `deepest` levels (counted before the tree is built, so no depth of input can exhaust the stack).
// Every JSON text that reaches the program from a page, a client or a peer is read through this.
Result<SortedValue> parse_command_args(std::string_view text, std::size_t deepest = max_depth);

// "invalid args `key` for command `command`: complaint"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view complaint);
// "command <command> missing required key <key>"
std::string missing_key(std::string_view command, std::string_view key);
// "command <command> expected a value for key <key> but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);

// Converts one argument to the tree the readers take; the members stay in the sorted order.
Value argument_value(const SortedValue& value);

// Reads the required argument `key` with `read` (a function from const Value& to Result<T>).
// A missing key is refused with the missing-key complaint; a null value is handed to the reader
// like any other, which refuses it unless it reads null.
template <class Read>
auto read_arg(const SortedValue& args, std::string_view command, std::string_view key, Read&& read)
    -> Result<std::decay_t<decltype(read(std::declval<const Value&>()).value())>> {
  const SortedValue* found = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) found = &*it;
  }
  if (!found) return fail(invalid_args(command, key, missing_key(command, key)));
  auto result = read(argument_value(*found));
  if (!result.ok()) return fail(invalid_args(command, key, result.message()));
  return std::move(result).value();
}

// Reads an optional argument: a missing key or null is none; any other value must read.
template <class Read>
auto read_optional_arg(const SortedValue& args, std::string_view command, std::string_view key, Read&& read)
    -> Result<std::optional<std::decay_t<decltype(read(std::declval<const Value&>()).value())>>> {
  using T = std::decay_t<decltype(read(std::declval<const Value&>()).value())>;
  if (!args.is_object()) return std::optional<T>();
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<T>();
  auto result = read(argument_value(*it));
  if (!result.ok()) return fail(invalid_args(command, key, result.message()));
  return std::optional<T>(std::move(result).value());
}

}  // namespace larkwell::json
