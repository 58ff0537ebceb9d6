#include "local/json_document.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace larkwell::local_json {

namespace {

constexpr int kMaxDepth = 128;

class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return put(Value{}); }
  bool boolean(bool v) override {
    Value x;
    x.kind = Value::Kind::boolean;
    x.boolean = v;
    return put(std::move(x));
  }
  bool number_integer(number_integer_t v) override {
    Value x;
    x.kind = Value::Kind::signed_integer;
    x.signed_integer = v;
    return put(std::move(x));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Value x;
    x.kind = Value::Kind::unsigned_integer;
    x.unsigned_integer = v;
    return put(std::move(x));
  }
  bool number_float(number_float_t v, const string_t&) override {
    Value x;
    x.kind = Value::Kind::floating;
    x.floating = v;
    return put(std::move(x));
  }
  bool string(string_t& v) override {
    Value x;
    x.kind = Value::Kind::string;
    x.string = std::move(v);
    return put(std::move(x));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::Kind::object); }
  bool key(string_t& k) override {
    pending_keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Kind::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  bool open(Value::Kind kind) {
    if (static_cast<int>(stack_.size()) >= kMaxDepth) {
      error = "recursion limit exceeded";
      return false;
    }
    Value x;
    x.kind = kind;
    stack_.push_back(std::move(x));
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(done));
  }
  bool put(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    Value& parent = stack_.back();
    if (parent.kind == Value::Kind::array) {
      parent.items.push_back(std::move(v));
    } else {
      parent.members.emplace_back(std::move(pending_keys_.back()), std::move(v));
      pending_keys_.pop_back();
    }
    return true;
  }

  std::vector<Value> stack_;
  std::vector<std::string> pending_keys_;
};

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

const char* Value::kind_name() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "a boolean";
    case Kind::signed_integer:
    case Kind::unsigned_integer: return "an integer";
    case Kind::floating: return "a floating point number";
    case Kind::string: return "a string";
    case Kind::array: return "a sequence";
    case Kind::object: return "a map";
  }
  return "a value";
}

Result<Value> parse(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return fail("expected value at line 1 column 1");
  Builder builder;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                      nlohmann::json::input_format_t::json, true);
  if (!ok) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
  return std::move(builder.root);
}

Result<std::string> quote(std::string_view text) {
  if (!valid_utf8(text)) return fail("invalid UTF-8");
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace larkwell::local_json
