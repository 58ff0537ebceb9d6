#pragma once
// A fake of the three chat-completion providers (the paths of GLM, DashScope's OpenAI-compatible
// mode and DeepSeek) on one loopback HTTPS server. It answers like a model that read the prompt:
// one task titled with the first line of the input, or for the batch prompt one task per line.
// Keys can be refused; any path's answer can be scripted on the server.

#include <mutex>
#include <set>
#include <string>

#include "testing/loopback_https.h"

namespace larkwell::testing {

class FakeProviders {
 public:
  explicit FakeProviders(const TestAuthority& authority);

  // "https://127.0.0.1:<port>", the test build's origin of every provider.
  std::string origin() const { return server_.origin(); }
  LoopbackHttpsServer& server() { return server_; }

  // Requests with this key are answered 401.
  void refuse_key(const std::string& key);

  static constexpr const char* kGlmPath = "/api/paas/v4/chat/completions";
  static constexpr const char* kQwenPath = "/compatible-mode/v1/chat/completions";
  static constexpr const char* kDeepSeekPath = "/chat/completions";

  // A chat-completion answer whose one message has this content and finish reason.
  static ScriptedAnswer completion(const std::string& content, const std::string& finish_reason = "stop");

 private:
  ScriptedAnswer answer(const LoggedRequest& request);

  LoopbackHttpsServer server_;
  std::mutex mutex_;
  std::set<std::string> refused_;
};

}  // namespace larkwell::testing
