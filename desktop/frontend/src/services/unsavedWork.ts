import { DEFAULT_TAB_ORDER, type TabKey } from "./statusTabs";

export interface UnsavedWorkProbe {
  draftOpen: boolean;
  busy: boolean;
}

export interface SettingsProbeInput {
  keyDraft: string;
  quickDueEditor: unknown | null;
  categoryDraft: boolean;
  statusDraft: boolean;
  directoryPreview: unknown | null;
  importPreview: unknown | null;
  confirm: unknown | null;
  feedback?: UnsavedWorkProbe | null;
  opacityDraft: number | null;
  savedOpacity: number | null | undefined;
  saving: boolean;
  selectionBusy: boolean;
  opacityPending: boolean;
}

const isSet = (value: unknown) => value !== null && value !== undefined;

export function settingsProbe(input: SettingsProbeInput): UnsavedWorkProbe {
  const draftOpen =
    input.keyDraft !== "" ||
    isSet(input.quickDueEditor) ||
    isSet(input.directoryPreview) ||
    isSet(input.importPreview) ||
    isSet(input.confirm) ||
    input.categoryDraft ||
    input.statusDraft ||
    input.feedback?.draftOpen === true ||
    (input.opacityDraft !== null && input.opacityDraft !== input.savedOpacity);
  const busy = input.saving || input.selectionBusy || input.opacityPending || input.feedback?.busy === true;
  return { draftOpen, busy };
}

export interface FeedbackProbeInput {
  draft: string;
  images: readonly unknown[];
  sending: boolean;
  preparingImages: boolean;
}

export function feedbackProbe(input: FeedbackProbeInput): UnsavedWorkProbe {
  return {
    draftOpen: input.draft !== "" || input.images.length > 0,
    busy: input.sending || input.preparingImages,
  };
}

export interface CategoryDraftInput {
  categories: readonly { originalName: string; displayName: string }[];
  nameDrafts: Readonly<Record<string, string>>;
  adding: boolean;
  dragOrder: readonly string[] | null;
}

function sameOrder(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

export function categoryManagerDirty(input: CategoryDraftInput): boolean {
  if (input.adding) return true;
  const renamed = input.categories.some((category) => {
    const edited = Object.prototype.hasOwnProperty.call(input.nameDrafts, category.originalName)
      ? input.nameDrafts[category.originalName]
      : category.displayName;
    return edited !== category.displayName;
  });
  if (renamed) return true;
  return (
    input.dragOrder !== null &&
    !sameOrder(
      input.dragOrder,
      input.categories.map((category) => category.originalName),
    )
  );
}

export const STATUS_MANAGER_DEFAULT_NAMES: Readonly<Record<TabKey, string>> = {
  today: "今日",
  pending: "未开始",
  in_progress: "进行中",
  completed: "已完成",
  archived: "已搁置",
};

export interface StatusDraftInput {
  names: Readonly<Record<TabKey, string>>;
  storedLabels: Partial<Record<TabKey, string>>;
  defaults?: Readonly<Record<TabKey, string>>;
  order: readonly string[];
  storedOrder: readonly string[] | null | undefined;
}

export function statusManagerDirty(input: StatusDraftInput): boolean {
  const defaults = input.defaults ?? STATUS_MANAGER_DEFAULT_NAMES;
  const keys = Object.keys(STATUS_MANAGER_DEFAULT_NAMES) as TabKey[];
  const renamed = keys.some((key) => {
    const stored = input.storedLabels[key];
    const baseline = typeof stored === "string" && stored !== "" ? stored : defaults[key];
    return input.names[key] !== baseline;
  });
  if (renamed) return true;
  return !sameOrder(input.order, input.storedOrder ?? DEFAULT_TAB_ORDER);
}

// The shell's combination: busy anywhere wins, a draft anywhere counts.
export function combineProbes(probes: Iterable<UnsavedWorkProbe>): UnsavedWorkProbe {
  let draftOpen = false;
  let busy = false;
  for (const probe of probes) {
    draftOpen ||= probe.draftOpen;
    busy ||= probe.busy;
  }
  return { draftOpen, busy };
}
