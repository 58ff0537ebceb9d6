// The program's extension of WebKit's web process, which every page of the program shares. It
// offers the pages a full collection of the JavaScript heap when they have made garbage worth it
// (window.__LARKWELL_COLLECTOR__: ask(reason), state()), and runs it as CollectionPlan says.
//
// The collector is JavaScriptCore's JSSynchronousGarbageCollectForDebugging, which the engine's
// library exports without a public header: it is looked up when the process starts, and where the
// engine has none the pages' asks are counted and nothing else happens. (The public
// JSGarbageCollect only hints: it schedules nothing while the heap is below its limit.) Its eden
// collection, JSSynchronousEdenCollectForDebugging, is looked up the same way and serves most of
// the drawing's asks where it is found.
//
// Built without the sanitizers: the web process that loads it has none.
//
// Where the engine's own log is on (JSC_logGC), each collection it runs is a line of it, with how
// long it held the thread: that log tells ours from the engine's own only for full collections,
// and leaves out the sweep that a full one runs on the spot.
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/desktop/web_process/collection_plan.h"

#ifndef LARKWELL_COLLECTOR_SYMBOL
#define LARKWELL_COLLECTOR_SYMBOL "JSSynchronousGarbageCollectForDebugging"
#endif
#ifndef LARKWELL_EDEN_COLLECTOR_SYMBOL
#define LARKWELL_EDEN_COLLECTOR_SYMBOL "JSSynchronousEdenCollectForDebugging"
#endif

namespace {

using larkwell::platform::desktop::CollectionPlan;
using Collect = void (*)(JSContextRef);

struct Collector {
  WebKitWebExtension* extension = nullptr;
  Collect collect = nullptr;
  Collect collect_eden = nullptr;
  bool log = false;
  CollectionPlan plan;
  std::vector<guint64> pages;
  guint timer = 0;
  // What the pages can read back: asks taken, full and eden collections run, and how long they
  // held the thread.
  std::uint64_t asked = 0;
  std::uint64_t collections = 0;
  double last_pause_ms = 0;
  double longest_pause_ms = 0;
  std::uint64_t eden_collections = 0;
  double longest_eden_pause_ms = 0;
};

Collector& collector() {
  static Collector instance;
  return instance;
}

// The page input that a collection must not hold up.
constexpr const char* kInputEvents[] = {"keydown", "pointerdown", "pointermove", "wheel"};

gboolean on_timer(gpointer);

void plan_timer(Collector& c) {
  if (c.timer != 0) return;
  auto due = c.plan.due();
  if (!due) return;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - CollectionPlan::Clock::now());
  c.timer = g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(std::max<std::int64_t>(0, wait.count())),
                               on_timer, nullptr, nullptr);
}

// Any page's global context will do: the pages of one web process share one heap.
JSContextRef a_page_context(Collector& c) {
  JSContextRef context = nullptr;
  std::erase_if(c.pages, [&](guint64 id) {
    if (context) return false;
    WebKitWebPage* page = webkit_web_extension_get_page(c.extension, id);
    if (!page) return true;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return false;
  });
  return context;
}

gboolean on_timer(gpointer) {
  Collector& c = collector();
  c.timer = 0;
  const auto now = CollectionPlan::Clock::now();
  auto due = c.plan.due();
  if (!due) return G_SOURCE_REMOVE;
  if (*due > now) {
    plan_timer(c);
    return G_SOURCE_REMOVE;
  }
  const auto scope = c.collect_eden ? c.plan.scope(now) : CollectionPlan::Scope::full;
  if (JSContextRef context = a_page_context(c)) {
    const auto began = std::chrono::steady_clock::now();
    (scope == CollectionPlan::Scope::full ? c.collect : c.collect_eden)(context);
    const double held =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (c.log)
      std::fprintf(stderr, "[larkwell collector: %s collection held the thread %.3f ms]\n",
                   scope == CollectionPlan::Scope::full ? "full" : "eden", held);
    if (scope == CollectionPlan::Scope::full) {
      c.collections += 1;
      c.last_pause_ms = held;
      c.longest_pause_ms = std::max(c.longest_pause_ms, held);
    } else {
      c.eden_collections += 1;
      c.longest_eden_pause_ms = std::max(c.longest_eden_pause_ms, held);
    }
  }
  c.plan.collected(scope, CollectionPlan::Clock::now());
  return G_SOURCE_REMOVE;
}

void on_ask(JSCValue* reason, gpointer) {
  Collector& c = collector();
  if (!jsc_value_is_string(reason)) return;
  char* text = jsc_value_to_string(reason);
  auto known = CollectionPlan::reason_of(text);
  g_free(text);
  if (!known) return;
  if (!c.plan.ask(*known, CollectionPlan::Clock::now())) return;
  c.asked += 1;
  // Where the engine has no collector the plan is kept, so that the counts tell what was asked.
  if (c.collect) plan_timer(c);
}

JSCValue* on_state(gpointer) {
  Collector& c = collector();
  JSCContext* context = jsc_context_get_current();
  JSCValue* state = jsc_value_new_object(context, nullptr, nullptr);
  auto put = [&](const char* name, JSCValue* value) {
    jsc_value_object_set_property(state, name, value);
    g_object_unref(value);
  };
  put("collector", jsc_value_new_boolean(context, c.collect != nullptr));
  put("asked", jsc_value_new_number(context, static_cast<double>(c.asked)));
  put("planned", jsc_value_new_boolean(context, c.plan.planned()));
  put("collections", jsc_value_new_number(context, static_cast<double>(c.collections)));
  put("lastPauseMs", jsc_value_new_number(context, c.last_pause_ms));
  put("longestPauseMs", jsc_value_new_number(context, c.longest_pause_ms));
  put("edenCollector", jsc_value_new_boolean(context, c.collect_eden != nullptr));
  put("edenCollections", jsc_value_new_number(context, static_cast<double>(c.eden_collections)));
  put("longestEdenPauseMs", jsc_value_new_number(context, c.longest_eden_pause_ms));
  return state;
}

void on_input(gpointer) { collector().plan.input(CollectionPlan::Clock::now()); }

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* global = jsc_context_get_global_object(context);

  JSCValue* offer = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* ask = jsc_value_new_function(context, "ask", G_CALLBACK(on_ask), nullptr, nullptr, G_TYPE_NONE, 1,
                                         JSC_TYPE_VALUE);
  JSCValue* state =
      jsc_value_new_function(context, "state", G_CALLBACK(on_state), nullptr, nullptr, JSC_TYPE_VALUE, 0);
  jsc_value_object_define_property_data(offer, "ask", JSC_VALUE_PROPERTY_ENUMERABLE, ask);
  jsc_value_object_define_property_data(offer, "state", JSC_VALUE_PROPERTY_ENUMERABLE, state);
  // Neither writable nor configurable: a page cannot put another in its place.
  jsc_value_object_define_property_data(global, "__LARKWELL_COLLECTOR__", JSC_VALUE_PROPERTY_ENUMERABLE,
                                        offer);

  // Input is noted before the page's own listeners run, whatever they do with it.
  JSCValue* note =
      jsc_value_new_function(context, "note", G_CALLBACK(on_input), nullptr, nullptr, G_TYPE_NONE, 0);
  JSCValue* options = jsc_value_new_object(context, nullptr, nullptr);
  for (const char* flag : {"capture", "passive"}) {
    JSCValue* yes = jsc_value_new_boolean(context, TRUE);
    jsc_value_object_set_property(options, flag, yes);
    g_object_unref(yes);
  }
  for (const char* type : kInputEvents) {
    JSCValue* done =
        jsc_value_object_invoke_method(global, "addEventListener", G_TYPE_STRING, type, JSC_TYPE_VALUE, note,
                                       JSC_TYPE_VALUE, options, G_TYPE_NONE);
    if (done) g_object_unref(done);
  }
  for (JSCValue* value : {options, note, state, ask, offer, global}) g_object_unref(value);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  collector().pages.push_back(webkit_web_page_get_id(page));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  Collector& c = collector();
  c.extension = extension;
  c.log = g_getenv("JSC_logGC") != nullptr;
  c.collect = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, LARKWELL_COLLECTOR_SYMBOL));
  // An eden collection alone would leave the old garbage for the engine's own collector.
  if (c.collect)
    c.collect_eden = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, LARKWELL_EDEN_COLLECTOR_SYMBOL));
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
