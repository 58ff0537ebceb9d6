import { SCREENSHOT_LIMIT, SEND_FALLBACK } from "./feedbackRules";
import type { FeedbackState } from "./feedbackStore";

// What the feedback centre itself holds beside the store's conversation and draft: its menu, the
// screenshot shown large, the diagnostics export, and when the last reply may be marked read.

export interface Viewing {
  source: "draft" | "history";
  ticketId: string;
  ids: string[];
  index: number;
  // The thumbnail that opened the viewer, which takes the focus back when it closes.
  opener: HTMLElement | null;
}

export interface CentreState {
  menuOpen: boolean;
  viewing: Viewing | null;
  exporting: boolean;
  exportError: string | null;
  // Raised whenever the window shows again, so that a reply already in view is seen anew.
  watchGeneration: number;
  mainShown: boolean;
}

export type CentreAction =
  | { type: "toggleMenu" }
  | { type: "closeMenu" }
  | { type: "view"; viewing: Viewing }
  | { type: "step"; step: number }
  | { type: "closeViewer" }
  | { type: "closeAll" }
  | { type: "exportStarted" }
  | { type: "exportEnded"; failed: boolean }
  | { type: "restartWatch" }
  | { type: "mainVisibility"; shown: unknown };

export const EXPORT_FAILED = "暂时无法导出诊断";

export const INITIAL_CENTRE: CentreState = {
  menuOpen: false,
  viewing: null,
  exporting: false,
  exportError: null,
  watchGeneration: 0,
  mainShown: true,
};

export function centreReducer(state: CentreState, action: CentreAction): CentreState {
  switch (action.type) {
    case "toggleMenu":
      return { ...state, menuOpen: !state.menuOpen };
    case "closeMenu":
      return state.menuOpen ? { ...state, menuOpen: false } : state;
    case "view":
      return { ...state, viewing: action.viewing };
    case "step": {
      const was = state.viewing;
      if (!was) return state;
      return {
        ...state,
        viewing: { ...was, index: Math.min(was.ids.length - 1, Math.max(0, was.index + action.step)) },
      };
    }
    case "closeViewer":
      return state.viewing ? { ...state, viewing: null } : state;
    case "closeAll":
      return { ...state, menuOpen: false, viewing: null };
    case "exportStarted":
      return { ...state, menuOpen: false, exporting: true, exportError: null };
    case "exportEnded":
      return { ...state, exporting: false, exportError: action.failed ? EXPORT_FAILED : state.exportError };
    case "restartWatch":
      return { ...state, watchGeneration: state.watchGeneration + 1 };
    case "mainVisibility": {
      const shown = action.shown !== false;
      return {
        ...state,
        mainShown: shown,
        watchGeneration: action.shown === true ? state.watchGeneration + 1 : state.watchGeneration,
      };
    }
  }
}

// What Escape closes first: the large screenshot, then the menu, then the centre.
export function escapeStep(state: CentreState): "viewer" | "menu" | "close" {
  if (state.viewing) return "viewer";
  return state.menuOpen ? "menu" : "close";
}

// The last reply is marked read only while it can be seen: the centre open on the chat, the
// conversation of this account loaded, and the main window shown.
export function watchesUnread(
  state: CentreState,
  open: boolean,
  store: Pick<FeedbackState, "loading" | "accountKey">,
  accountKey: string,
): boolean {
  return open && !state.viewing && !store.loading && store.accountKey === accountKey && state.mainShown;
}

export interface ComposerView {
  canSend: boolean;
  canAddImages: boolean;
  // The full status text, and the shorter one the line shows for the generic send failure.
  statusText: string | null;
  shownStatus: string | null;
}

export function composerView(
  s: FeedbackState,
  hasAccount: boolean,
  exportError: string | null,
): ComposerView {
  const canSend =
    hasAccount &&
    !s.sending &&
    !s.preparingImages &&
    !s.loading &&
    (s.draft.trim() !== "" || s.includeDiagnostics || s.images.length > 0);
  const canAddImages = hasAccount && !s.sending && !s.preparingImages && s.images.length < SCREENSHOT_LIMIT;
  const statusText = s.imageError ?? s.sendError ?? exportError;
  return {
    canSend,
    canAddImages,
    statusText,
    shownStatus: statusText === SEND_FALLBACK ? "发送未成功" : statusText,
  };
}
