#pragma once
// The part of an AI provider's chat-completion answer that the extraction uses: exactly one
// choice, its message and why generation stopped.

#include <optional>
#include <string>

namespace larkwell::chat {

struct Message {
  std::string role;
  std::optional<std::string> content;

  bool operator==(const Message&) const = default;
};

struct Choice {
  Message message;
  std::string finish_reason;

  bool operator==(const Choice&) const = default;
};

struct Response {
  Choice choice;  // `choices` holds exactly this one element

  bool operator==(const Response&) const = default;
};

}  // namespace larkwell::chat
