#include "json/reader.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace larkwell::json {
namespace {

// Builds the tree from nlohmann's SAX events, which report every member as written: the DOM parser
// would silently keep only the last of two equal names.
class StrictBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool value) { return put(Value(value)); }
  bool number_integer(number_integer_t value) {
    // Only "-0" reaches here with zero: written with a sign, it is the float -0.0.
    if (value == 0) return put(Value(-0.0));
    return put(Value(value));
  }
  bool number_unsigned(number_unsigned_t value) { return put(Value(value)); }
  bool number_float(number_float_t value, const string_t& text) {
    if (!std::isfinite(value)) return fail("number out of range: " + text);
    return put(Value(value));
  }
  bool string(string_t& value) { return put(Value(std::move(value))); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) {
    if (!open(Value::object())) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& name) {
    if (!keys_.back().insert(name).second) return fail("duplicate member `" + name + "`");
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) {
      std::string what = ex.what();
      // Drop nlohmann's "[json.exception.parse_error.101] parse error at ..." prefix up to the reason.
      auto colon = what.find(": ");
      error_ = "invalid JSON at byte " + std::to_string(position) + ": " +
               (colon == std::string::npos ? what : what.substr(colon + 2));
    }
    return false;
  }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Places a value in the innermost open container (or as the root) and returns where it landed.
  Value* place(Value&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) {
      auto& items = *parent.get_ptr<Value::array_t*>();
      items.push_back(std::move(value));
      return &items.back();
    }
    // The base vector's emplace_back: ordered_map's own emplace searches for the name every time,
    // and the builder has already refused repeated names.
    auto& members = *parent.get_ptr<Value::object_t*>();
    members.emplace_back(std::move(pending_key_), std::move(value));
    return &members.back().second;
  }

  bool put(Value&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Value&& container) {
    if (stack_.size() >= max_depth) return fail("nesting deeper than 128 levels");
    // The parent cannot grow while this container is open, so the pointer stays valid.
    stack_.push_back(place(std::move(container)));
    return true;
  }

  Value root_;
  std::vector<Value*> stack_;
  std::vector<std::unordered_set<std::string>> keys_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<Value> parse_strict(std::string_view text) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    return fail("invalid JSON: byte order mark");
  }
  // nlohmann's lexer takes a NUL byte outside a string for the end of the input.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("invalid JSON at byte " + std::to_string(nul + 1) + ": NUL byte");
  }
  StrictBuilder builder;
  bool ok = false;
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                          /*strict=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& ex) {
    return fail(std::string("invalid JSON: ") + ex.what());
  }
  if (!ok) return fail(builder.error().empty() ? "invalid JSON" : builder.error());
  return builder.take();
}

}  // namespace larkwell::json
