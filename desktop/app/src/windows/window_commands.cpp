#include "windows/window_commands.h"

#include <string>

#include "kit/commands.h"
#include "records/status_answers.h"
#include "records/status_answers_json.h"
#include "windows/main_window.h"

namespace larkwell {

using platform::InvokeRequest;

void larkwell_semantic_prepare(InvokeRequest& request) {
  const SemanticSearchStatus status{false, false, false, "failed", std::string(kSemanticSearchDisabled)};
  request.resolver.resolve_text(encode_semantic_search_status(status));
}

void larkwell_semantic_search(InvokeRequest& request) {
  LARKWELL_ARG([[maybe_unused]] std::string query, ArgReader(request).text("query"));
  request.resolver.reject(std::string(kSemanticSearchDisabled));
}

void larkwell_main_visible(InvokeRequest& request) {
  request.resolver.resolve(is_main_window_showing(*request.app));
}

void larkwell_reveal_main(InvokeRequest& request) {
  answer_status(request, reveal_main_window(*request.app));
}

void larkwell_open_public_repo(InvokeRequest& request) {
  Status opened = request.app->opener().open_url(std::string(kPublicSourcePageUrl));
  if (!opened) opened = fail("未能打开浏览器：" + opened.message());
  answer_status(request, opened);
}

void larkwell_take_reminder_demo(InvokeRequest& request) {
  LARKWELL_ARG([[maybe_unused]] auto window, ArgReader(request).window());
  request.resolver.reject(std::string(kReminderDemoRefused));
}

}  // namespace larkwell
