#pragma once
// The task commands of the front end: the two lists and the first answers of the visible one, create, edit
// and delete, status, stage, step and undo changes, the two marks, archive and restore, the workflow stages
// and the theme.

#include "platform/invoke.h"

namespace larkwell {

void larkwell_list_tasks(platform::InvokeRequest& request);
void larkwell_list_archived(platform::InvokeRequest& request);
// The first answers of a page with many tasks: the visible list with only what orders, filters
// and counts it, and the visible tasks of `ids` in full.
void larkwell_list_task_heads(platform::InvokeRequest& request);
void larkwell_get_tasks(platform::InvokeRequest& request);
void larkwell_create_task(platform::InvokeRequest& request);
void larkwell_update_task(platform::InvokeRequest& request);
void larkwell_delete_task(platform::InvokeRequest& request);
void larkwell_set_status(platform::InvokeRequest& request);
void larkwell_advance_task(platform::InvokeRequest& request);
void larkwell_move_task_stage(platform::InvokeRequest& request);
void larkwell_undo_task(platform::InvokeRequest& request);
void larkwell_set_steps(platform::InvokeRequest& request);
void larkwell_set_urgent(platform::InvokeRequest& request);
void larkwell_set_waiting(platform::InvokeRequest& request);
void larkwell_archive_task(platform::InvokeRequest& request);
void larkwell_restore_task(platform::InvokeRequest& request);
void larkwell_get_workflow(platform::InvokeRequest& request);
void larkwell_set_workflow(platform::InvokeRequest& request);
void larkwell_set_theme(platform::InvokeRequest& request);

}  // namespace larkwell
