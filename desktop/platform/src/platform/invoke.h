#pragma once
// The invoke path: a page calls a named command with a JSON argument object; the handler answers
// through a resolver exactly once, now or later from a job.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace larkwell::platform {

// What the program writes (results, errors, event payloads): members stay in the order built.
using Json = nlohmann::ordered_json;
// What a page sends as a command's arguments: a map sorted by member name in which a repeated
// member keeps its last value, the web-view framework's own convention.
using Args = nlohmann::json;

// A result that is already one JSON text (from a writer that makes well-formed JSON): hosts send
// it as it is, without building a tree of it first.
struct JsonText {
  std::string text;
};

struct InvokeAnswer {
  enum class Kind {
    ok,           // value is the result
    error,        // value is the command's error (a JSON string for every command of the program)
    not_allowed,  // a framework operation that no grant of the caller covers; value is the text
    not_found,    // nothing takes the name; value is the text
    dropped,      // the request was given up without an answer
  };
  Kind kind = Kind::ok;
  Json value;
  // Set instead of `value` for an `ok` answer given as ready text.
  std::optional<std::string> text;
};

// Carries one answer back to the page. Copies share one slot: the first answer wins and later ones
// are dropped; when the last copy goes without any answer, the host is told `dropped`, so that no
// caller is left waiting.
class Resolver {
 public:
  using Deliver = std::function<void(InvokeAnswer)>;

  Resolver() = default;
  explicit Resolver(Deliver deliver) : slot_(std::make_shared<Slot>(std::move(deliver))) {}

  // Each returns false when an answer was already given.
  bool resolve(Json value) const { return answer({InvokeAnswer::Kind::ok, std::move(value), std::nullopt}); }
  // `json_text` must be one well-formed JSON text.
  bool resolve_text(std::string json_text) const {
    return answer({InvokeAnswer::Kind::ok, nullptr, std::move(json_text)});
  }
  bool reject(Json error) const {
    return answer({InvokeAnswer::Kind::error, std::move(error), std::nullopt});
  }
  bool reject(const std::string& text) const { return reject(Json(text)); }
  bool reject(const char* text) const { return reject(Json(std::string(text))); }

  // Any answer, for the host's own ones (not allowed, not found).
  bool answer(InvokeAnswer a) const {
    if (!slot_ || slot_->taken.exchange(true)) return false;
    if (slot_->deliver) slot_->deliver(std::move(a));
    return true;
  }

  bool answered() const { return !slot_ || slot_->taken.load(); }

 private:
  struct Slot {
    explicit Slot(Deliver d) : deliver(std::move(d)) {}
    ~Slot() {
      if (!taken.exchange(true) && deliver) deliver({InvokeAnswer::Kind::dropped, nullptr, std::nullopt});
    }
    Deliver deliver;
    std::atomic<bool> taken{false};
  };

  std::shared_ptr<Slot> slot_;
};

class App;

struct InvokeRequest {
  std::string command;
  Args args = Args::object();        // the argument object
  std::optional<std::string> bytes;  // set instead of args when the page sent raw bytes
  std::string window;                // the calling window's label, as the host knows it
  App* app = nullptr;
  Resolver resolver;
};

// Returns whether it took the request; a request not taken is answered by the host as unknown.
using InvokeHandler = std::function<bool(InvokeRequest&)>;

// The text a host answers for a name that nothing takes.
inline std::string command_not_found_message(const std::string& command) {
  return "command " + command + " not found";
}

}  // namespace larkwell::platform
