#include "platform/desktop/test_support/page_driver.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace larkwell::platform::testing {

using Json = nlohmann::json;

void pump_once() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

nlohmann::json run_in_page(desktop::DesktopApp& app, const std::string& label, const std::string& body) {
  auto window = std::static_pointer_cast<desktop::DesktopWindow>(app.window(label));
  if (!window) return "no window " + label;
  struct Outcome {
    bool done = false;
    Json value;
  };
  // The answer may come after the wait gave up: it goes to an outcome of its own.
  auto outcome = std::make_shared<Outcome>();
  webkit_web_view_call_async_javascript_function(
      window->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Outcome>> kept(static_cast<std::shared_ptr<Outcome>*>(data));
        Outcome& o = **kept;
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          o.value = std::string("script failed: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        } else {
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          o.value = json ? Json::parse(json, nullptr, false) : Json();
          g_free(json);
          g_object_unref(value);
        }
        o.done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  if (!pump_until([&] { return outcome->done; }, std::chrono::seconds(60))) return "the page did not answer";
  return outcome->value;
}

std::string invoke_script(const std::string& command, const nlohmann::json& args) {
  // A large answer's reply is "@" and the path its text is fetched from, as the page's own
  // transport does.
  return "(async () => {"
         "let reply = await window.webkit.messageHandlers.larkwell.postMessage(" +
         Json({{"command", command}, {"args", args}}).dump() +
         ");"
         "if (reply.startsWith('@')) reply = await (await fetch(reply.slice(1))).text();"
         "return JSON.parse(reply); })()";
}

nlohmann::json invoke_from(desktop::DesktopApp& app, const std::string& label, const std::string& command,
                           const nlohmann::json& args) {
  return run_in_page(app, label, "return await " + invoke_script(command, args) + ";");
}

bool page_ready(desktop::DesktopApp& app, const std::string& label) {
  return pump_until([&] {
    return run_in_page(app, label,
                       "return document.readyState === 'complete' && !!window.__LARKWELL_HOST__;") == true;
  });
}

}  // namespace larkwell::platform::testing
