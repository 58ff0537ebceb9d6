import { useCallback, useRef } from "react";
import { normaliseTabLabels, tabKeyOfPage, type TabLabels } from "../../services/statusTabs";
import { toUserError } from "../../services/userError";
import { categoryKey } from "../../tasks/categories";
import type { PageId } from "../page/pageRules";
import type { ShowMessage } from "../page/useWorkspaceMessage";

// The saves behind the sidebar's menu: a category's name, colour and visibility, and a status
// page's own name, each through the shell, with what the workspace then says.

export type CategorySave = (id: string, value: string) => Promise<unknown>;
export type TabSettingsUpdate = (patch: {
  todoTabLabels: TabLabels;
}) => Promise<{ ok: boolean; message?: string }>;

export interface SidebarOperationsInput {
  onRenameCategory?: CategorySave;
  onSetCategoryColor?: CategorySave;
  onHideCategory?: (id: string) => Promise<unknown>;
  onUpdateTodoTabSettings?: TabSettingsUpdate;
  todoTabLabels: unknown;
  categoryFilter: string;
  setCategoryFilter: (id: string) => void;
  showMessage: ShowMessage;
}

const SAVE_FAILED = "没有保存成功，请重试。";

export function useSidebarOperations(input: SidebarOperationsInput) {
  const ref = useRef(input);
  ref.current = input;

  const categorySave = useCallback(async (save: () => Promise<unknown>, success: string) => {
    try {
      await save();
      ref.current.showMessage("success", success);
    } catch (error) {
      const text = toUserError(error).message;
      ref.current.showMessage("error", text && text !== "操作未完成，请稍后重试" ? text : SAVE_FAILED);
    }
  }, []);

  const renameCategory = useCallback(
    (id: string, name: string) => {
      const save = ref.current.onRenameCategory;
      if (save) void categorySave(() => save(id, name), "分类名称已保存");
    },
    [categorySave],
  );
  const setCategoryColor = useCallback(
    (id: string, colour: string) => {
      const save = ref.current.onSetCategoryColor;
      if (save) void categorySave(() => save(id, colour), "分类颜色已更新");
    },
    [categorySave],
  );
  const hideCategory = useCallback(
    (id: string) => {
      const save = ref.current.onHideCategory;
      if (!save) return;
      void categorySave(() => save(id), "分类已隐藏，可在设置里恢复").finally(() => {
        const { categoryFilter, setCategoryFilter } = ref.current;
        if (categoryFilter !== "all" && categoryKey(categoryFilter) === categoryKey(id))
          setCategoryFilter("all");
      });
    },
    [categorySave],
  );

  const saveLabels = useCallback(async (page: PageId, name: string | null, success: string) => {
    const { onUpdateTodoTabSettings, todoTabLabels, showMessage } = ref.current;
    const key = tabKeyOfPage(page);
    if (!onUpdateTodoTabSettings || key === null || page === "waiting") return;
    const labels = { ...normaliseTabLabels(todoTabLabels) };
    if (name === null) delete labels[key];
    else labels[key] = name;
    const result = await onUpdateTodoTabSettings({ todoTabLabels: labels }).catch((error: unknown) => ({
      ok: false,
      message: toUserError(error).message,
    }));
    if (result.ok) showMessage("success", success);
    else if (result.message) showMessage("error", result.message);
  }, []);

  const renameStatus = useCallback(
    (page: PageId, name: string) => void saveLabels(page, name, "状态名称已保存"),
    [saveLabels],
  );
  const resetStatusLabel = useCallback(
    (page: PageId) => void saveLabels(page, null, "已恢复默认名称"),
    [saveLabels],
  );

  const customStatuses = Object.keys(normaliseTabLabels(input.todoTabLabels)).map((key) =>
    key === "in_progress" ? "in-progress" : key === "archived" ? "stopped" : key,
  );

  return {
    renameCategory: input.onRenameCategory ? renameCategory : undefined,
    setCategoryColor: input.onSetCategoryColor ? setCategoryColor : undefined,
    hideCategory: input.onHideCategory ? hideCategory : undefined,
    renameStatus: input.onUpdateTodoTabSettings ? renameStatus : undefined,
    resetStatusLabel: input.onUpdateTodoTabSettings ? resetStatusLabel : undefined,
    customStatuses,
  };
}
