import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode, type RefObject } from "react";
import {
  CalendarIcon,
  CaretDownIcon,
  CheckIcon,
  CloseIcon,
  InfoIcon,
  MagnifierIcon,
  PushPinIcon,
  RefreshIcon,
  TagIcon,
  TrashIcon,
} from "../icons/icons";
import { CopyIcon, SpeakerIcon } from "../icons/selectionIcons";
import { BrandMark } from "../shared/BrandMark";
import { MiniCalendar } from "../pickers/MiniCalendar";
import { TimeEntry } from "../pickers/TimeEntry";
import type { CategoryEntry, TodoTask } from "../services/records";
import type { SelectionService, SelectionSnapshot } from "../services/selectionService";
import { toUserError } from "../services/userError";
import { frameClock, observeSizes, type SelectionHost } from "./selectionHost";
import {
  ACTION_LABELS,
  canReadTranslation,
  cardDraftFromEntry,
  cardSize,
  dateOptionText,
  firstPopoverPosition,
  heightLimit,
  initialTarget,
  LANGUAGES,
  matchingTasks,
  movedEnough,
  placedPopoverPosition,
  saveRefusal,
  sizeKey,
  todoDraftFromCard,
  type CardDraft,
  type LanguageCode,
} from "./selectionRules";
import { PINNED_ESCAPE_HINT, READ_ALOUD_FAILED } from "./ToolbarView";
import { VoiceBars } from "./VoiceBars";

// The card beside a selection: turn it into tasks, append it to a task's note, or translate it.
// A new card is made for every capture and action; what an old card still receives is dropped.

type CardMode = "generate" | "append" | "translate";
type Popover = { kind: "date" | "category"; key: string } | { kind: "language" };

const popoverId = (p: Popover) => (p.kind === "language" ? "language" : `${p.kind}:${p.key}`);

interface Props {
  snapshot: SelectionSnapshot;
  service: SelectionService;
  host: SelectionHost;
}

export function SelectionCard({ snapshot, service, host }: Props) {
  const mode = snapshot.mode as CardMode;
  const capture = snapshot.capture!;
  const limit = heightLimit(snapshot);
  const latest = useRef(snapshot);
  latest.current = snapshot;

  const [drafts, setDrafts] = useState<CardDraft[]>([]);
  const [categories, setCategories] = useState<CategoryEntry[]>([]);
  const [tasks, setTasks] = useState<TodoTask[]>([]);
  const [search, setSearch] = useState("");
  const [selectedTask, setSelectedTask] = useState<string | null>(null);
  const [popover, setPopover] = useState<Popover | null>(null);
  const [popoverPos, setPopoverPos] = useState({ left: 12, top: 80 });
  const [pinned, setPinned] = useState(snapshot.pinned);
  const [target, setTarget] = useState<LanguageCode>(() => initialTarget(capture.text));
  const [translation, setTranslation] = useState("");
  const [starting, setStarting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [hint, setHint] = useState("");

  const live = useRef(true);
  const busyRef = useRef(false);
  const anchor = useRef<HTMLElement | null>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const guarded = (apply: () => void) => live.current && apply();
  // One operation of the card at a time; its failure is the card's error.
  const run = async (operation: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError("");
    try {
      await operation();
    } catch (e) {
      guarded(() => setError(toUserError(e).message));
    } finally {
      busyRef.current = false;
      guarded(() => setBusy(false));
    }
  };

  const speech = snapshot.speech;
  const cardSpeech =
    speech && speech.translated && speech.epoch === snapshot.epoch && speech.captureId === capture.id ? speech : null;
  const speechFailed = cardSpeech?.phase === "error";
  useEffect(() => {
    if (speechFailed) setError(READ_ALOUD_FAILED);
  }, [speechFailed]);

  const recognise = () =>
    run(async () => {
      const entries = await service.recognize(latest.current);
      const at = (host.now ?? Date.now)();
      guarded(() => {
        const made = (Array.isArray(entries) ? entries : []).map((entry, index) => cardDraftFromEntry(entry, index, at));
        setDrafts(made);
        if (made.length === 0) setHint("这段文字中暂未识别到待办");
      });
    });

  const translateInto = (language: LanguageCode) =>
    run(async () => {
      setTranslation("");
      const reading = latest.current.speech;
      if (reading && reading.translated && reading.epoch === latest.current.epoch && reading.captureId === capture.id) {
        await service.speechControl(reading.id, "stop");
      }
      const answer = await service.translate(latest.current, language);
      guarded(() => setTranslation(typeof answer?.targetText === "string" ? answer.targetText : ""));
    });

  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    host
      .invoke("larkwell_settings_load")
      .then((loaded) => {
        const list = (loaded as { categories?: CategoryEntry[] } | null)?.categories;
        guarded(() => setCategories((Array.isArray(list) ? list : []).filter((c) => !c.hidden)));
      })
      .catch((e) => guarded(() => setError(toUserError(e).message)));
    if (mode === "generate") void recognise();
    else if (mode === "translate") void translateInto(target);
    else
      void run(async () => {
        const list = await host.invoke("larkwell_list_tasks");
        guarded(() =>
          setTasks((Array.isArray(list) ? (list as TodoTask[]) : []).filter((t) => t.archivedAt === null && t.status !== "completed")),
        );
      });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a card does its first work once, as it opens
  }, []);

  const save = () => {
    const refusal = saveRefusal(drafts);
    if (refusal) return setError(refusal);
    setPopover(null);
    void run(async () => {
      await service.save(latest.current, drafts.map(todoDraftFromCard));
    });
  };

  const editDraft = (key: string, change: Partial<CardDraft>) => {
    if (busyRef.current) return;
    setError("");
    setDrafts((list) => list.map((d) => (d.key === key ? { ...d, ...change } : d)));
  };

  const openPopover = (next: Popover, button: HTMLElement) => {
    if (popover && popoverId(popover) === popoverId(next)) return setPopover(null);
    anchor.current = button;
    const box = button.getBoundingClientRect();
    setPopoverPos(firstPopoverPosition(box, window.innerWidth, limit, next.kind === "date"));
    setPopover(next);
  };

  // Keys of the whole card.
  const keys = useRef({ popover, pinned, mode, drafts, save });
  keys.current = { popover, pinned, mode, drafts, save };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const k = keys.current;
      if (event.key === "Escape") {
        event.preventDefault();
        if (k.popover) return setPopover(null);
        if (k.pinned) return setHint(PINNED_ESCAPE_HINT);
        service.dismiss(true).catch((e) => guarded(() => setError(toUserError(e).message)));
        return;
      }
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && k.mode === "generate" && k.drafts.length > 0) {
        event.preventDefault();
        k.save();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [service]);

  usePopoverPlacement(popover, popoverRef, anchor, limit, setPopoverPos, () => setPopover(null));
  useCardSizing({ host, service, latest, limit, hostRef, panelRef, popoverRef, onError: (e) => guarded(() => setError(toUserError(e).message)) });

  const togglePin = () =>
    service.pin(!pinned).then(
      () => guarded(() => setPinned(!pinned)),
      (e) => guarded(() => setError(toUserError(e).message)),
    );

  const startDrag = (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || (event.target as Element).closest("button")) return;
    host.startDragging().catch((e) => guarded(() => setError(toUserError(e).message)));
  };

  const toggleReadAloud = async () => {
    if (starting) return;
    setError("");
    if (cardSpeech && cardSpeech.phase !== "error") {
      await service.speechControl(cardSpeech.id, cardSpeech.paused ? "resume" : "pause").catch((e) => guarded(() => setError(toUserError(e).message)));
      return;
    }
    setStarting(true);
    try {
      await service.speechStart(latest.current, true);
    } catch (e) {
      guarded(() => setError(toUserError(e).message));
    } finally {
      guarded(() => setStarting(false));
    }
  };

  const label = ACTION_LABELS[mode] ?? "划词浮窗";
  const errorLine = error ? (
    <p className="sc-error" role="alert">
      {error}
    </p>
  ) : null;
  const footHint =
    hint && mode !== "generate" ? (
      <span className="sc-hint" role="status">
        {hint}
      </span>
    ) : null;

  let body: ReactNode = null;
  let footer: ReactNode = null;
  if (mode === "generate") {
    const several = drafts.length >= 2;
    const options = (draft: CardDraft, inFooter: boolean) => (
      <DraftOptions
        draft={draft}
        categories={categories}
        busy={busy}
        inFooter={inFooter}
        onDate={(button) => openPopover({ kind: "date", key: draft.key }, button)}
        onCategory={(button) => openPopover({ kind: "category", key: draft.key }, button)}
      />
    );
    body =
      busy && drafts.length === 0 ? (
        <p className="sc-loading sc-generation-message" role="status">
          正在整理…
        </p>
      ) : drafts.length > 0 ? (
        drafts.map((draft, index) => (
          <article key={draft.key} className="sc-draft">
            {several && <div className="sc-draft-label">{`待办 ${index + 1}`}</div>}
            {several && (
              <button
                type="button"
                className="sc-remove sc-icon"
                aria-label={`删除待办 ${index + 1}`}
                disabled={busy}
                onClick={() => {
                  setPopover(null);
                  setDrafts((list) => list.filter((d) => d.key !== draft.key));
                }}
              >
                <TrashIcon size={17} />
              </button>
            )}
            <GrowingText
              label={`待办 ${index + 1} 内容`}
              value={draft.title}
              disabled={busy}
              onChange={(title) => editDraft(draft.key, { title })}
            />
            {several && options(draft, false)}
          </article>
        ))
      ) : busy ? null : (
        <div className="sc-empty sc-generation-message">{hint || "未能整理出待办"}</div>
      );
    footer =
      drafts.length > 0 ? (
        <>
          {drafts.length === 1 && options(drafts[0], true)}
          <button type="button" className="sc-save" disabled={busy} onClick={save}>
            {busy ? "正在保存…" : drafts.length > 1 ? `保存 ${drafts.length} 项待办` : "保存待办"}
          </button>
        </>
      ) : (
        <>
          <button type="button" className="sc-icon" aria-label="重新整理" title="重新整理" disabled={busy} onClick={() => void recognise()}>
            <RefreshIcon size={16} />
          </button>
          <button
            type="button"
            className="sc-save"
            disabled={busy}
            onClick={() => {
              setDrafts([cardDraftFromEntry({ title: capture.text }, 0, (host.now ?? Date.now)())]);
              setError("");
              setHint("");
            }}
          >
            手动填写
          </button>
        </>
      );
  } else if (mode === "append") {
    const shown = matchingTasks(tasks, search);
    body = (
      <>
        <label className="sc-search">
          <MagnifierIcon size={16} />
          <input
            aria-label="搜索已有待办"
            placeholder="搜索已有待办"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        {!busy && tasks.length === 0 ? (
          <div className="sc-empty">暂无可追加的待办</div>
        ) : (
          <div className="sc-existing">
            {shown.map((task) => (
              <button
                key={task.id}
                type="button"
                className={task.id === selectedTask ? "is-selected" : undefined}
                aria-pressed={task.id === selectedTask}
                disabled={busy}
                onClick={() => setSelectedTask(task.id)}
              >
                <span className="sc-existing-title">{task.title}</span>
                {task.id === selectedTask && <CheckIcon size={16} />}
              </button>
            ))}
          </div>
        )}
      </>
    );
    footer = (
      <>
        <span className="sc-append-hint">
          <InfoIcon size={15} />
          选中的文字将追加到备注
        </span>
        {footHint}
        <button
          type="button"
          className="sc-save"
          disabled={busy || selectedTask === null}
          onClick={() =>
            selectedTask !== null &&
            void run(async () => {
              await service.append(latest.current, selectedTask);
            })
          }
        >
          {busy ? "正在追加…" : "追加到待办"}
        </button>
      </>
    );
  } else {
    const reading = cardSpeech !== null && !cardSpeech.paused && cardSpeech.phase !== "error";
    const readName = cardSpeech && !cardSpeech.paused ? "暂停朗读译文" : cardSpeech?.paused ? "继续朗读译文" : "朗读译文";
    body = (
      <>
        <div className="sc-languages">
          <span className="sc-language sc-language-source">自动检测</span>
          <span className="sc-language-arrow" aria-hidden="true">
            →
          </span>
          <button
            type="button"
            className="sc-language"
            disabled={busy}
            aria-haspopup="dialog"
            aria-expanded={popover?.kind === "language"}
            onClick={(event) => openPopover({ kind: "language" }, event.currentTarget)}
          >
            <span>{LANGUAGES.find((l) => l.code === target)?.label}</span>
            <CaretDownIcon size={13} />
          </button>
        </div>
        <div className="sc-translation" aria-live="polite">
          {busy ? "正在翻译…" : translation || "暂未取得译文"}
        </div>
      </>
    );
    footer = (
      <>
        {footHint}
        <button
          type="button"
          className="sc-icon"
          aria-label={readName}
          title={readName}
          aria-pressed={reading}
          disabled={!translation || busy || !canReadTranslation(target)}
          onClick={() => void toggleReadAloud()}
        >
          {starting || reading ? <VoiceBars /> : <SpeakerIcon size={16} />}
        </button>
        <button
          type="button"
          className="sc-icon"
          aria-label="复制译文"
          title="复制译文"
          disabled={!translation || busy}
          onClick={() =>
            service.copy(latest.current, translation).then(
              () => guarded(() => setHint("已复制")),
              (e) => guarded(() => setError(toUserError(e).message)),
            )
          }
        >
          <CopyIcon size={16} />
        </button>
        <button type="button" className="sc-icon" aria-label="重新翻译" title="重新翻译" disabled={busy} onClick={() => void translateInto(target)}>
          <RefreshIcon size={16} />
        </button>
      </>
    );
  }

  return (
    <div ref={hostRef} className="sc-host" style={{ ["--sc-max-height" as string]: `${limit}px` }}>
      <section ref={panelRef} className="sc-panel" role="dialog" aria-label={label}>
        <header className="sc-header" onPointerDown={startDrag}>
          <h1 className="sc-heading">
            <BrandMark className="sc-brand-mark" size={22} />
            <span>{label}</span>
          </h1>
          <div className="sc-header-buttons">
            <button
              type="button"
              className="sc-icon"
              aria-label={pinned ? "取消置顶" : "置顶"}
              title={pinned ? "取消置顶" : "置顶"}
              aria-pressed={pinned}
              disabled={busy}
              onClick={() => void togglePin()}
            >
              <PushPinIcon size={18} weight={pinned ? "fill" : "regular"} />
            </button>
            <button
              type="button"
              className="sc-icon"
              aria-label="关闭浮窗"
              title="关闭浮窗"
              disabled={busy}
              onClick={() => service.dismiss(false).catch((e) => guarded(() => setError(toUserError(e).message)))}
            >
              <CloseIcon size={19} />
            </button>
          </div>
        </header>
        <div className="sc-body">
          {body}
          {errorLine}
        </div>
        <footer className="sc-footer">{footer}</footer>
      </section>
      {popover && (
        <div
          ref={popoverRef}
          className={popover.kind === "date" ? "sc-popover sc-date-popover" : "sc-popover"}
          role="dialog"
          aria-label={popover.kind === "date" ? "选择日期" : popover.kind === "category" ? "选择分类" : "目标语言"}
          style={{ left: popoverPos.left, top: popoverPos.top }}
        >
          {popover.kind === "language" ? (
            LANGUAGES.map((language) => (
              <button
                key={language.code}
                type="button"
                onClick={() => {
                  setTarget(language.code);
                  setPopover(null);
                  void translateInto(language.code);
                }}
              >
                <span>{language.label}</span>
                {language.code === target && <CheckIcon size={14} />}
              </button>
            ))
          ) : (
            <DraftPopover
              kind={popover.kind}
              draft={drafts.find((d) => d.key === popover.key)}
              categories={categories}
              busy={busy}
              onChange={(change) => editDraft(popover.key, change)}
              onChosen={() => setPopover(null)}
            />
          )}
        </div>
      )}
    </div>
  );
}

function GrowingText({ label, value, disabled, onChange }: { label: string; value: string; disabled: boolean; onChange: (v: string) => void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${area.scrollHeight}px`;
  }, [value]);
  return (
    <textarea ref={ref} aria-label={label} rows={2} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)} />
  );
}

function DraftOptions({
  draft,
  categories,
  busy,
  inFooter,
  onDate,
  onCategory,
}: {
  draft: CardDraft;
  categories: CategoryEntry[];
  busy: boolean;
  inFooter: boolean;
  onDate: (button: HTMLElement) => void;
  onCategory: (button: HTMLElement) => void;
}) {
  const category = categories.find((c) => c.originalName === draft.category);
  return (
    <div className={inFooter ? "sc-options sc-footer-options" : "sc-options"}>
      <button
        type="button"
        className={draft.date ? "sc-option" : "sc-option sc-date-empty"}
        aria-label={`日期：${draft.date || "未设置"}`}
        disabled={busy}
        onClick={(event) => onDate(event.currentTarget)}
      >
        <CalendarIcon size={15} />
        {draft.date && <span>{dateOptionText(draft)}</span>}
      </button>
      <button
        type="button"
        className="sc-option sc-category"
        aria-label={`分类：${category?.displayName ?? "未分类"}`}
        disabled={busy}
        onClick={(event) => onCategory(event.currentTarget)}
      >
        <TagIcon size={15} />
        <span className="sc-category-name">{category?.displayName ?? "分类"}</span>
        <CaretDownIcon size={11} />
      </button>
    </div>
  );
}

function DraftPopover({
  kind,
  draft,
  categories,
  busy,
  onChange,
  onChosen,
}: {
  kind: "date" | "category";
  draft: CardDraft | undefined;
  categories: CategoryEntry[];
  busy: boolean;
  onChange: (change: Partial<CardDraft>) => void;
  onChosen: () => void;
}) {
  if (!draft) return null;
  if (kind === "date") {
    return (
      <>
        <MiniCalendar
          value={draft.date}
          toggleSelected
          onSelect={(day) => onChange(day === "" ? { date: "", time: "" } : { date: day })}
        />
        <TimeEntry prefix="待办时间" value={draft.time} disabled={busy || !draft.date} onChange={(time) => onChange({ time })} />
      </>
    );
  }
  const choose = (category: string) => {
    onChange({ category });
    onChosen();
  };
  return (
    <>
      <button type="button" onClick={() => choose("")}>
        <span>未分类</span>
        {draft.category === "" && <CheckIcon size={14} />}
      </button>
      {categories.map((c) => (
        <button key={c.originalName} type="button" onClick={() => choose(c.originalName)}>
          <span>{c.displayName}</span>
          {draft.category === c.originalName && <CheckIcon size={14} />}
        </button>
      ))}
    </>
  );
}

// Once drawn, the popover moves below or above its anchor as it fits; a press or the focus
// outside it and its anchor closes it.
function usePopoverPlacement(
  popover: Popover | null,
  popoverRef: RefObject<HTMLDivElement | null>,
  anchor: RefObject<HTMLElement | null>,
  limit: number,
  setPos: (update: (pos: { left: number; top: number }) => { left: number; top: number }) => void,
  close: () => void,
) {
  const closeRef = useRef(close);
  closeRef.current = close;
  const place = () => {
    const element = popoverRef.current;
    const from = anchor.current;
    if (!element || !from) return;
    const box = element.getBoundingClientRect();
    const next = placedPopoverPosition(from.getBoundingClientRect(), { width: box.width, height: box.height }, window.innerWidth, limit);
    setPos((pos) => (movedEnough(pos, next) ? next : pos));
  };
  useLayoutEffect(() => {
    if (popover) place();
  });
  const placeRef = useRef(place);
  placeRef.current = place;
  const open = popover ? popoverId(popover) : null;
  const isDate = popover?.kind === "date";
  useEffect(() => {
    if (!open) return;
    const stop = observeSizes([popoverRef.current], () => placeRef.current());
    const outside = (target: EventTarget | null) =>
      target instanceof Node && !popoverRef.current?.contains(target) && !anchor.current?.contains(target);
    const onPress = (event: Event) => {
      if (outside(event.target)) closeRef.current();
    };
    const onFocus = (event: FocusEvent) => {
      if (outside(event.target)) closeRef.current();
    };
    const pressEvent = isDate ? "click" : "pointerdown";
    document.addEventListener(pressEvent, onPress, true);
    document.addEventListener("focusin", onFocus, true);
    return () => {
      stop();
      document.removeEventListener(pressEvent, onPress, true);
      document.removeEventListener("focusin", onFocus, true);
    };
  }, [open, isDate, popoverRef, anchor]);
}

function useCardSizing({
  host,
  service,
  latest,
  limit,
  hostRef,
  panelRef,
  popoverRef,
  onError,
}: {
  host: SelectionHost;
  service: SelectionService;
  latest: RefObject<SelectionSnapshot>;
  limit: number;
  hostRef: RefObject<HTMLDivElement | null>;
  panelRef: RefObject<HTMLElement | null>;
  popoverRef: RefObject<HTMLDivElement | null>;
  onError: (e: unknown) => void;
}) {
  const clock = useRef(frameClock(host)).current;
  const sent = useRef<string | null>(null);
  const frame = useRef(0);
  const live = useRef(true);
  const errorRef = useRef(onError);
  errorRef.current = onError;
  const limitRef = useRef(limit);
  limitRef.current = limit;

  const schedule = () => {
    if (!live.current) return;
    clock.cancel(frame.current);
    frame.current = clock.request(() => {
      const panel = panelRef.current;
      if (!panel || !live.current) return;
      const pop = popoverRef.current?.getBoundingClientRect();
      const size = cardSize(panel.getBoundingClientRect().height, pop ? pop.bottom : null, limitRef.current);
      const key = sizeKey(size.width, size.height);
      if (key === sent.current) return;
      sent.current = key;
      service.resize(latest.current, size.width, size.height).catch((e) => live.current && errorRef.current(e));
    });
  };
  useLayoutEffect(() => {
    schedule();
  });
  // The observers set up once call the newest schedule, which reads this render's service.
  const scheduleRef = useRef(schedule);
  scheduleRef.current = schedule;
  useEffect(() => {
    live.current = true;
    const stop = observeSizes([hostRef.current, panelRef.current], () => scheduleRef.current());
    return () => {
      live.current = false;
      clock.cancel(frame.current);
      stop();
    };
  }, [clock, hostRef, panelRef]);
  useEffect(() => observeSizes([popoverRef.current], schedule));
}
