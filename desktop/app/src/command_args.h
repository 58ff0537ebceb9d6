#pragma once
// Reading the arguments of a synchronous command from its invocation, key by key in the order the
// command declares them, with the web-view framework's own complaint texts:
// "invalid args `key` for command `name`: reason".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/app.h"
#include "platform/invoke.h"

namespace larkwell {

class CommandArgs {
 public:
  explicit CommandArgs(const platform::InvokeRequest& request) : request_(request) {}

  Result<std::uint64_t> unsigned_integer(const char* key) const;
  Result<double> number(const char* key) const;
  Result<bool> boolean(const char* key) const;
  Result<std::optional<bool>> optional_boolean(const char* key) const;
  Result<std::string> text(const char* key) const;
  Result<std::optional<std::string>> optional_text(const char* key) const;

  // The calling window; "current webview is not a WebviewWindow" when its label names none.
  Result<std::shared_ptr<platform::Window>> window() const;

  std::string failure(const char* key, const std::string& reason) const;

 private:
  // The value under `key`, nothing when absent; an error for a bytes payload.
  Result<const platform::Args*> lookup(const char* key) const;
  Result<const platform::Args*> required(const char* key) const;

  const platform::InvokeRequest& request_;
};

// "invalid type: string \"3\", expected a boolean" and the like.
std::string type_mismatch(const platform::Args& found, const char* expected);

}  // namespace larkwell
