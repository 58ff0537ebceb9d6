#pragma once
// A failure is a value: the text it carries is the user message (or an internal code) that travels up
// to the command frame unchanged, and code that must tell failures apart asks for its kind, never
// its text. A part whose failures are a type of their own (a service error with its code) names that
// type as the second parameter.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace larkwell {

// What a failure is, for the few callers that act on one failure apart from the others: a short
// name that stays while texts change ("task_missing"), compared by value. Most failures have none.
struct ErrorKind {
  std::string_view name;
  bool operator==(const ErrorKind&) const = default;
};

struct Error {
  std::string message;
  int os_errno = 0;  // the errno behind a file-system or process failure, 0 for others
  ErrorKind kind{};
};

inline Error fail(std::string message) { return Error{std::move(message)}; }
inline Error fail(ErrorKind kind, std::string message) { return Error{std::move(message), 0, kind}; }
inline Error fail_errno(std::string message, int os_errno) { return Error{std::move(message), os_errno}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }
  const std::string& message() const requires requires(const E& e) { e.message; }
  { return error().message; }
  // Whether this is a failure of that kind (never for a value).
  bool failed_as(ErrorKind kind) const requires requires(const E& e) { e.kind; }
  { return !ok() && error().kind == kind; }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }
  const std::string& message() const requires requires(const E& e) { e.message; }
  { return error_.message; }
  bool failed_as(ErrorKind kind) const requires requires(const E& e) { e.kind; }
  { return failed_ && error_.kind == kind; }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace larkwell

// Propagates a failure: `LARKWELL_TRY(auto rows, list_rows(db));` or `LARKWELL_TRY_STATUS(step());`.
#define LARKWELL_CONCAT_INNER(a, b) a##b
#define LARKWELL_CONCAT(a, b) LARKWELL_CONCAT_INNER(a, b)
#define LARKWELL_TRY_IMPL(tmp, decl, expr)      \
  auto tmp = (expr);                            \
  if (!tmp.ok()) return std::move(tmp).error(); \
  decl = std::move(tmp).value()
#define LARKWELL_TRY(decl, expr) LARKWELL_TRY_IMPL(LARKWELL_CONCAT(larkwell_try_, __LINE__), decl, expr)
#define LARKWELL_TRY_STATUS(expr)                                           \
  do {                                                                      \
    auto larkwell_status_ = (expr);                                         \
    if (!larkwell_status_.ok()) return std::move(larkwell_status_).error(); \
  } while (0)
