#pragma once
// The commands of the selection toolbar and card (and of the settings page for the selection
// preferences). Each checks its arguments, then the calling window, then the capture it names;
// every change to a window runs as a step on the window thread, waited for at most a second.

#include "platform/invoke.h"

namespace larkwell {

// selection_commands.cpp: the windows, the toolbar's actions, read-aloud and receipts.
void larkwell_selection_snapshot(platform::InvokeRequest& request);
void larkwell_selection_pin(platform::InvokeRequest& request);
void larkwell_selection_copy(platform::InvokeRequest& request);
void larkwell_selection_open(platform::InvokeRequest& request);
void larkwell_selection_resize(platform::InvokeRequest& request);
void larkwell_selection_present(platform::InvokeRequest& request);
void larkwell_selection_dismiss(platform::InvokeRequest& request);
void larkwell_selection_settings(platform::InvokeRequest& request);
void larkwell_selection_speech_start(platform::InvokeRequest& request);
void larkwell_selection_speech_status(platform::InvokeRequest& request);
void larkwell_selection_speech_control(platform::InvokeRequest& request);
void larkwell_selection_speech_present(platform::InvokeRequest& request);
void larkwell_selection_receipt_present(platform::InvokeRequest& request);
void larkwell_selection_receipt_dismiss(platform::InvokeRequest& request);

// selection_card_commands.cpp: the card's writes and the preferences.
void larkwell_selection_save(platform::InvokeRequest& request);
void larkwell_selection_append(platform::InvokeRequest& request);
void larkwell_selection_exclude(platform::InvokeRequest& request);
void larkwell_selection_preferences(platform::InvokeRequest& request);

// selection_service_commands.cpp: the official quick services and the card's recognition.
void larkwell_selection_translate(platform::InvokeRequest& request);
void larkwell_selection_speech(platform::InvokeRequest& request);
void larkwell_selection_recognize(platform::InvokeRequest& request);

}  // namespace larkwell
