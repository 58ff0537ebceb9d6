import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import type { AttachmentMeta, WorkflowDefinition } from "../services/records";
import type { TaskService } from "../services/taskService";
import { userMessageOr } from "../services/userError";
import type { TaskDataCore, TaskDataState } from "../tasks/taskData";
import { DEFAULT_WORKFLOW } from "../tasks/workflowInfo";
import type { ShowMessage } from "./useWorkspaceMessage";

// What the workspace loads besides the task list: the archived list and the attachment metadata
// at once and on every refresh request, the workflow definition whenever the tasks change, and
// the sort order pushed into the store.

export interface WorkspaceLoadingInput {
  core: TaskDataCore;
  services: TaskService;
  state: TaskDataState;
  refreshRequest: number;
  active: boolean;
  todoSortOrder: string;
  showMessage: ShowMessage;
  live: RefObject<boolean>;
}

export function useWorkspaceLoading(input: WorkspaceLoadingInput) {
  const { core, services, state, refreshRequest, active, todoSortOrder, showMessage, live } = input;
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

  const lastRefresh = useRef(refreshRequest);
  useEffect(() => {
    if (refreshRequest === lastRefresh.current || !active) return;
    lastRefresh.current = refreshRequest;
    void core.loadTasks();
    void core.loadArchived();
    loadMeta();
  }, [refreshRequest, active, core, loadMeta]);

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
        if (definition && Array.isArray(definition.stages)) setWorkflow(definition);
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
