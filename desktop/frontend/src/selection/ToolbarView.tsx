import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { menuMove } from "../controls/focus";
import { DotsIcon, SparkleIcon, TagIcon } from "../icons/icons";
import { CopyIcon, SpeakerIcon, TranslateIcon } from "../icons/selectionIcons";
import type { SelectionActionId, SelectionService, SelectionSnapshot } from "../services/selectionService";
import { toUserError } from "../services/userError";
import {
  afterFrames,
  frameClock,
  observeSizes,
  prefersReducedMotion,
  type SelectionHost,
} from "./selectionHost";
import { ACTION_LABELS, sizeKey, splitActions, toolbarSize, type ToolbarSize } from "./selectionRules";
import { StagedResizer } from "./stagedResizer";
import { VoiceBars } from "./VoiceBars";

// The toolbar beside a fresh selection. It sizes its window to what it shows, and is put on
// screen only once the back end has the size it measured.

const ICONS: Record<SelectionActionId, (size: number) => ReactNode> = {
  generate: (size) => <SparkleIcon size={size} />,
  copy: (size) => <CopyIcon size={size} />,
  readAloud: (size) => <SpeakerIcon size={size} />,
  translate: (size) => <TranslateIcon size={size} />,
  append: (size) => <TagIcon size={size} />,
};

export const READ_ALOUD_FAILED = "朗读未完成，请点击重试";
export const PINNED_ESCAPE_HINT = "取消置顶后可用 Esc 收起";

const BAR_EASING = "cubic-bezier(.2,.7,.2,1)";

interface Props {
  snapshot: SelectionSnapshot;
  service: SelectionService;
  host: SelectionHost;
}

export function ToolbarView({ snapshot, service, host }: Props) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [error, setError] = useState("");
  const [hint, setHint] = useState("");
  const [starting, setStarting] = useState(false);
  const busy = useRef(false);
  const toolbarRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const noticeRef = useRef<HTMLParagraphElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const latest = useRef(snapshot);
  latest.current = snapshot;

  const capture = snapshot.capture!;
  const speech = snapshot.speech;
  const ownSpeech =
    speech && !speech.translated && speech.epoch === snapshot.epoch && speech.captureId === capture.id
      ? speech
      : null;
  const speaking = starting || (ownSpeech !== null && !ownSpeech.paused && ownSpeech.phase !== "error");
  const failedSpeech = ownSpeech?.phase === "error";

  useEffect(() => {
    if (failedSpeech) setError(READ_ALOUD_FAILED);
  }, [failedSpeech]);

  const fail = (e: unknown) => setError(toUserError(e).message);

  const toggleReadAloud = async () => {
    if (starting) return;
    setError("");
    if (ownSpeech && ownSpeech.phase !== "error") {
      await service.speechControl(ownSpeech.id, ownSpeech.paused ? "resume" : "pause").catch(fail);
      return;
    }
    setStarting(true);
    try {
      await service.speechStart(latest.current, false);
    } catch (e) {
      fail(e);
    } finally {
      setStarting(false);
    }
  };

  // One command of the toolbar at a time; a second press while one runs is ignored.
  const once = async (run: () => Promise<unknown>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await run();
    } catch (e) {
      fail(e);
    } finally {
      busy.current = false;
    }
  };

  const choose = (action: SelectionActionId) => {
    setMenuOpen(false);
    if (action === "readAloud") return void toggleReadAloud();
    if (action === "copy") return void once(() => service.copy(latest.current));
    void once(() => service.open(latest.current, action));
  };

  // The toolbar takes the focus when it appears: a keyboard user who comes to its window starts on
  // its first action.
  useEffect(() => {
    contentRef.current?.querySelector<HTMLElement>("button")?.focus({ preventScroll: true });
  }, []);

  const menuOpenRef = useRef(menuOpen);
  menuOpenRef.current = menuOpen;
  const moreRef = useRef<HTMLButtonElement>(null);
  // A keyboard opening focuses the menu's first item; Escape gives the focus back to its button.
  const [menuFromKeys, setMenuFromKeys] = useState(false);
  useEffect(() => {
    if (menuOpen && menuFromKeys) menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [menuOpen, menuFromKeys]);
  const closeMenu = () => {
    const hadFocus = !!menuRef.current?.contains(document.activeElement);
    setMenuOpen(false);
    if (hadFocus) moreRef.current?.focus();
  };
  const closeMenuRef = useRef(closeMenu);
  closeMenuRef.current = closeMenu;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      if (menuOpenRef.current) return closeMenuRef.current();
      if (latest.current.pinned) return setHint(PINNED_ESCAPE_HINT);
      service.dismiss(true).catch(fail);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [service]);

  useToolbarSizing({
    host,
    service,
    latest,
    refs: { hostRef, toolbarRef, contentRef, menuRef, noticeRef },
    onError: fail,
  });

  const { inline, more } = splitActions(snapshot.preferences);
  const notice = error ? { text: error, role: "alert" } : hint ? { text: hint, role: "status" } : null;

  return (
    <div ref={hostRef} className="sc-host">
      <div ref={toolbarRef} className="sc-toolbar" role="toolbar" aria-label="划词工具条">
        <div ref={contentRef} className="sc-toolbar-content">
          {inline.map((action) =>
            action === "readAloud" ? (
              <button
                key={action}
                type="button"
                className="sc-action"
                aria-label={ownSpeech?.paused ? "继续朗读" : ownSpeech ? "暂停朗读" : "朗读"}
                title={failedSpeech ? "朗读失败，点击重试" : undefined}
                onClick={() => choose(action)}
              >
                {speaking ? <VoiceBars /> : ICONS.readAloud(16)}
                <span>{speaking ? "朗读中" : ACTION_LABELS.readAloud}</span>
              </button>
            ) : (
              <button key={action} type="button" className="sc-action" onClick={() => choose(action)}>
                {ICONS[action](16)}
                <span>{action === "append" ? "追加待办" : ACTION_LABELS[action]}</span>
              </button>
            ),
          )}
          <button
            type="button"
            className="sc-icon"
            aria-label="更多划词操作"
            aria-expanded={menuOpen}
            aria-haspopup="menu"
            ref={moreRef}
            onClick={(event) => {
              setMenuFromKeys(event.detail === 0);
              setMenuOpen((open) => !open);
            }}
            onKeyDown={(event) => {
              if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
              event.preventDefault();
              setMenuFromKeys(true);
              setMenuOpen(true);
            }}
          >
            <DotsIcon size={20} />
          </button>
        </div>
      </div>
      {menuOpen && (
        <div
          ref={menuRef}
          className="sc-more"
          role="menu"
          aria-label="更多划词操作"
          onKeyDown={(event) => {
            const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>('[role="menuitem"]'));
            const next = menuMove(
              event.key,
              items.indexOf(document.activeElement as HTMLElement),
              items.length,
            );
            if (next < 0) return;
            event.preventDefault();
            items[next].focus();
          }}
        >
          {more.map((action) => (
            <button key={action} type="button" role="menuitem" onClick={() => choose(action)}>
              <span>{ACTION_LABELS[action]}</span>
            </button>
          ))}
          {more.length > 0 && <div className="sc-menu-line" role="separator" />}
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setMenuOpen(false);
              void once(() => service.exclude(latest.current));
            }}
          >
            <span>在此应用中关闭</span>
          </button>
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setMenuOpen(false);
              void once(() => service.settings());
            }}
          >
            <span>更多设置…</span>
          </button>
        </div>
      )}
      {notice && (
        <p ref={noticeRef} className="sc-toolbar-notice" role={notice.role}>
          {notice.text}
        </p>
      )}
    </div>
  );
}

interface SizingRefs {
  hostRef: RefObject<HTMLDivElement | null>;
  toolbarRef: RefObject<HTMLDivElement | null>;
  contentRef: RefObject<HTMLDivElement | null>;
  menuRef: RefObject<HTMLDivElement | null>;
  noticeRef: RefObject<HTMLParagraphElement | null>;
}

function useToolbarSizing({
  host,
  service,
  latest,
  refs,
  onError,
}: {
  host: SelectionHost;
  service: SelectionService;
  latest: RefObject<SelectionSnapshot>;
  refs: SizingRefs;
  onError: (e: unknown) => void;
}) {
  const clock = useRef(frameClock(host)).current;
  const state = useRef({
    lastKey: null as string | null,
    presented: false,
    attempt: 0,
    live: true,
    frame: 0,
    resizer: null as StagedResizer | null,
    cancelWait: null as (() => void) | null,
  });
  const errorRef = useRef(onError);
  errorRef.current = onError;

  const measure = (): ToolbarSize | null => {
    const content = refs.contentRef.current;
    const toolbar = refs.toolbarRef.current;
    if (!content || !toolbar) return null;
    const menu = refs.menuRef.current?.getBoundingClientRect();
    const notice = refs.noticeRef.current?.getBoundingClientRect();
    return toolbarSize(
      {
        contentWidth: content.getBoundingClientRect().width,
        toolbarHeight: toolbar.getBoundingClientRect().height,
        menu: menu ? { width: menu.width, bottom: menu.bottom } : null,
        notice: notice ? { bottom: notice.bottom } : null,
      },
      latest.current,
    );
  };

  const animateBar = (width: number): Promise<void> => {
    const toolbar = refs.toolbarRef.current;
    if (!toolbar) return Promise.resolve();
    const from = toolbar.getBoundingClientRect().width;
    toolbar.style.width = `${width}px`;
    if (typeof toolbar.animate !== "function" || from === width) return Promise.resolve();
    const animation = toolbar.animate([{ width: `${from}px` }, { width: `${width}px` }], {
      duration: prefersReducedMotion() ? 100 : 160,
      easing: BAR_EASING,
    });
    return animation.finished.then(
      () => undefined,
      () => undefined,
    );
  };

  const present = async (size: ToolbarSize) => {
    const s = state.current;
    const attempt = ++s.attempt;
    const stale = () => !s.live || attempt !== s.attempt;
    if (refs.toolbarRef.current) refs.toolbarRef.current.style.width = `${size.barWidth}px`;
    try {
      await service.resize(latest.current, size.width, size.height);
      if (stale()) return;
      const wait = afterFrames(clock, 2);
      s.cancelWait = wait.cancel;
      await wait.done;
      if (stale()) return;
      const again = measure();
      if (!again) return;
      if (sizeKey(again.width, again.height) !== s.lastKey) {
        s.lastKey = null;
        return schedule();
      }
      await service.present(latest.current);
      if (stale()) return;
      s.presented = true;
      s.resizer = new StagedResizer(
        {
          resize: (width, height) => service.resize(latest.current, width, height),
          animateBar,
          onError: (e) => s.live && errorRef.current(e),
        },
        { width: size.width, height: size.height },
      );
    } catch (e) {
      if (!stale()) errorRef.current(e);
    }
  };

  const check = () => {
    const size = measure();
    if (!size) return;
    const s = state.current;
    const key = sizeKey(size.width, size.height);
    if (key === s.lastKey) return;
    s.lastKey = key;
    if (s.presented) s.resizer?.push(size);
    else void present(size);
  };

  const schedule = () => {
    const s = state.current;
    if (!s.live) return;
    clock.cancel(s.frame);
    s.frame = clock.request(check);
  };

  useLayoutEffect(() => {
    schedule();
  });

  // The observers set up once call the newest schedule, which reads this render's service.
  const scheduleRef = useRef(schedule);
  scheduleRef.current = schedule;
  const { hostRef, contentRef } = refs;
  useEffect(() => {
    const s = state.current;
    s.live = true;
    const stop = observeSizes([hostRef.current, contentRef.current], () => scheduleRef.current());
    return () => {
      s.live = false;
      s.attempt += 1;
      clock.cancel(s.frame);
      s.cancelWait?.();
      s.resizer?.dispose();
      stop();
    };
  }, [clock, hostRef, contentRef]);

  // The popups come and go; their sizes are observed while they are there.
  useEffect(() => observeSizes([refs.menuRef.current, refs.noticeRef.current], schedule));
}
