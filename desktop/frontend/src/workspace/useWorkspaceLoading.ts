import { useEffect, useSyncExternalStore } from "react";
import type { Listen } from "../services/commandClient";
import type { TaskService } from "../services/taskService";
import type { TaskDataCore, TaskDataState } from "../tasks/taskData";
import type { ShowMessage } from "./page/useWorkspaceMessage";
import type { WorkspaceController } from "./workspaceController";

// What the workspace loads besides the task list, run when what each read waits on changes: the
// archived list and the attachment metadata at once; on every change heard from the back end and
// every refresh request, what the task core decides to read again (a refresh request reads
// everything), the attachment metadata and the workflow definition; the workflow definition also
// whenever the tasks change until it has been read; and the sort order pushed into the store. What each read does with
// its answer is the controller's.

export interface WorkspaceLoadingInput {
  core: TaskDataCore;
  services: TaskService;
  state: TaskDataState;
  refreshRequest: number;
  // The back end's events, through which the task core hears its changes; none: only the refresh
  // requests.
  listen?: Listen;
  active: boolean;
  todoSortOrder: string;
  showMessage: ShowMessage;
  live: { readonly current: boolean };
}

export function useWorkspaceLoading(controller: WorkspaceController, input: WorkspaceLoadingInput) {
  const { core, services, state, refreshRequest, listen, active, todoSortOrder, showMessage, live } = input;
  const loaded = useSyncExternalStore(controller.subscribe, controller.getSnapshot);

  useEffect(() => controller.start(core), [controller, core]);
  useEffect(() => (listen ? core.hearChanges(listen) : undefined), [core, listen]);
  // Changes heard while the workspace is not shown are kept for it until it is.
  useEffect(
    () => (active ? core.changes.follow(controller.followChange) : undefined),
    [active, core, controller],
  );
  useEffect(() => controller.refreshRequested(refreshRequest, active), [controller, refreshRequest, active]);
  useEffect(() => controller.sortOrderChosen(core, todoSortOrder), [controller, core, todoSortOrder]);
  // Each change heard asks for the workflow once (workflowAsks); until a read has come, each new
  // state of the list tries again too.
  const tasksWhileUnread = loaded.workflowLoaded ? null : state.tasks;
  useEffect(
    () => controller.loadWorkflow(services, live),
    [controller, services, tasksWhileUnread, loaded.workflowAsks, live],
  );
  useEffect(
    () => controller.loadErrorSeen(state.loadError, state.tasks.length, showMessage),
    [controller, state.loadError, state.tasks.length, showMessage],
  );

  return {
    attachmentMeta: loaded.attachmentMeta,
    loadMeta: controller.loadMeta,
    workflow: loaded.workflow,
    workflowLoaded: loaded.workflowLoaded,
    workflowError: loaded.workflowError,
    retryWorkflow: controller.retryWorkflow,
  };
}
