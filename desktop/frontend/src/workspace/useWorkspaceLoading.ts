import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import type { AttachmentMeta, WorkflowDefinition } from "../services/records";
import type { TaskService } from "../services/taskService";
import { userMessageOr } from "../services/userError";
import type { Listen } from "../services/commandClient";
import { ANY_CHANGE, type DataChange } from "../tasks/dataChange";
import type { TaskDataCore, TaskDataState } from "../tasks/taskData";
import { DEFAULT_WORKFLOW } from "../tasks/workflowInfo";
import type { ShowMessage } from "./page/useWorkspaceMessage";

// What the workspace loads besides the task list: the archived list and the attachment metadata
// at once; on every change heard from the back end and every refresh request, what the task core
// decides to read again (a refresh request reads everything), the attachment metadata and the
// workflow definition; the workflow definition also whenever the tasks change; and the sort order
// pushed into the store.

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
  live: RefObject<boolean>;
}

export function useWorkspaceLoading(input: WorkspaceLoadingInput) {
  const { core, services, state, refreshRequest, listen, active, todoSortOrder, showMessage, live } = input;
  const [attachmentMeta, setAttachmentMeta] = useState<Record<string, AttachmentMeta>>({});
  const [workflow, setWorkflow] = useState<WorkflowDefinition>(DEFAULT_WORKFLOW);
  const [workflowLoaded, setWorkflowLoaded] = useState(false);
  const [workflowError, setWorkflowError] = useState("");
  const [workflowRetry, setWorkflowRetry] = useState(0);

  const loadMeta = useCallback(() => {
    core
      .getAttachmentMeta()
      .then((meta) => {
        if (live.current && meta && typeof meta === "object") setAttachmentMeta(meta);
      })
      .catch(() => undefined);
  }, [core, live]);

  useEffect(() => {
    void core.loadArchived();
    loadMeta();
  }, [core, loadMeta]);

  const followChange = useCallback(
    (change: DataChange) => {
      void core.followChange(change);
      loadMeta();
      setWorkflowRetry((n) => n + 1);
    },
    [core, loadMeta],
  );
  useEffect(() => (listen ? core.hearChanges(listen) : undefined), [core, listen]);
  // Changes heard while the workspace is not shown are kept for it until it is.
  useEffect(() => (active ? core.changes.follow(followChange) : undefined), [active, core, followChange]);
  const lastRefresh = useRef(refreshRequest);
  useEffect(() => {
    if (refreshRequest === lastRefresh.current || !active) return;
    lastRefresh.current = refreshRequest;
    followChange(ANY_CHANGE);
  }, [refreshRequest, active, followChange]);

  useEffect(() => {
    core.setSortOrder(todoSortOrder === "added" ? "added" : "due");
  }, [core, todoSortOrder]);

  const workflowSeq = useRef(0);
  useEffect(() => {
    const seq = ++workflowSeq.current;
    services
      .getWorkflow()
      .then((definition) => {
        if (!live.current || seq !== workflowSeq.current) return;
        // A definition as it was is kept as it was: all that the page derives from it stays.
        if (definition && Array.isArray(definition.stages))
          setWorkflow((was) => (sameDefinition(was, definition) ? was : definition));
        setWorkflowLoaded(true);
        setWorkflowError("");
      })
      .catch((error: unknown) => {
        if (!live.current || seq !== workflowSeq.current) return;
        setWorkflowLoaded(false);
        setWorkflowError(userMessageOr(error, "状态流转读取失败"));
      });
  }, [services, state.tasks, workflowRetry, live]);

  // A reload that fails while tasks are shown keeps them and says why in the message bar.
  const lastLoadError = useRef<string | null>(null);
  useEffect(() => {
    if (state.loadError && state.loadError !== lastLoadError.current && state.tasks.length > 0) {
      showMessage("error", state.loadError);
    }
    lastLoadError.current = state.loadError;
  }, [state.loadError, state.tasks.length, showMessage]);

  const retryWorkflow = useCallback(() => setWorkflowRetry((n) => n + 1), []);
  return { attachmentMeta, loadMeta, workflow, workflowLoaded, workflowError, retryWorkflow };
}

function sameDefinition(a: WorkflowDefinition, b: WorkflowDefinition): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}
