#include "command_args.h"

namespace larkwell {

using platform::Args;
using platform::Json;

namespace {

std::string unexpected(const Args& v) {
  switch (v.type()) {
    case Args::value_t::null: return "null";
    case Args::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Args::value_t::string: return "string " + v.dump(-1, ' ', false, Args::error_handler_t::replace);
    case Args::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Args::value_t::number_integer: return "integer `" + v.dump() + "`";
    case Args::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Args::value_t::array: return "sequence";
    case Args::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string type_mismatch(const Args& found, const char* expected) {
  // A negative integer has the right type but a value out of range.
  const bool out_of_range = found.is_number_integer() && !found.is_number_unsigned() && std::string(expected) == "u64";
  return std::string(out_of_range ? "invalid value: " : "invalid type: ") + unexpected(found) + ", expected " + expected;
}

std::string CommandArgs::failure(const char* key, const std::string& reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + request_.command + "`: " + reason;
}

Result<const Args*> CommandArgs::lookup(const char* key) const {
  if (request_.bytes) {
    return fail(failure(key, "command " + request_.command + " expected a value for key " + key +
                                 " but the IPC call used a bytes payload"));
  }
  if (!request_.args.is_object()) return static_cast<const Args*>(nullptr);
  auto it = request_.args.find(key);
  if (it == request_.args.end()) return static_cast<const Args*>(nullptr);
  return &*it;
}

Result<const Args*> CommandArgs::required(const char* key) const {
  LARKWELL_TRY(const Args* v, lookup(key));
  if (!v) return fail(failure(key, "command " + request_.command + " missing required key " + key));
  return v;
}

Result<std::uint64_t> CommandArgs::unsigned_integer(const char* key) const {
  LARKWELL_TRY(const Args* v, required(key));
  if (!v->is_number_unsigned()) return fail(failure(key, type_mismatch(*v, "u64")));
  return v->get<std::uint64_t>();
}

Result<double> CommandArgs::number(const char* key) const {
  LARKWELL_TRY(const Args* v, required(key));
  if (!v->is_number()) return fail(failure(key, type_mismatch(*v, "f64")));
  return v->get<double>();
}

Result<bool> CommandArgs::boolean(const char* key) const {
  LARKWELL_TRY(const Args* v, required(key));
  if (!v->is_boolean()) return fail(failure(key, type_mismatch(*v, "a boolean")));
  return v->get<bool>();
}

Result<std::optional<bool>> CommandArgs::optional_boolean(const char* key) const {
  LARKWELL_TRY(const Args* v, lookup(key));
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return fail(failure(key, type_mismatch(*v, "a boolean")));
  return std::optional<bool>(v->get<bool>());
}

Result<std::string> CommandArgs::text(const char* key) const {
  LARKWELL_TRY(const Args* v, required(key));
  if (!v->is_string()) return fail(failure(key, type_mismatch(*v, "a string")));
  return v->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(const char* key) const {
  LARKWELL_TRY(const Args* v, lookup(key));
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail(failure(key, type_mismatch(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::shared_ptr<platform::Window>> CommandArgs::window() const {
  auto w = request_.app ? request_.app->window(request_.window) : nullptr;
  if (!w) return fail("current webview is not a WebviewWindow");
  return w;
}

}  // namespace larkwell
