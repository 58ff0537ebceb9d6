#pragma once
// Select-to-capture in the running application: its state registered at set-up, the worker started
// from the stored preferences, and ended at exit.

#include "base/result.h"
#include "platform/app.h"
#include "selection_capture/launch.h"

namespace larkwell::selection {

// Set-up: registers the selection state (with the real worker launcher unless another is given)
// and starts capture when the stored preferences ask for it; a failure only becomes the status
// text.
void setup_selection_capture(platform::App& app, std::shared_ptr<WorkerLauncher> launcher = nullptr);

// Starts, reconfigures or switches off the worker from the stored preferences: "划词组件不可用",
// "无法读取划词设置", the store's opening error or the preferences' reading error.
Status start_selection_capture(platform::App& app);

// The application's exit: a new generation, and the worker's input closed.
void stop_selection_on_exit(platform::App& app);

}  // namespace larkwell::selection
