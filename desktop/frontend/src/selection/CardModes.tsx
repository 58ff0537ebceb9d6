import type { ReactNode } from "react";
import { focusableDisabled } from "../controls/focusableDisabled";
import { CaretDownIcon, CheckIcon, InfoIcon, MagnifierIcon, RefreshIcon, TrashIcon } from "../icons/icons";
import { CopyIcon, SpeakerIcon } from "../icons/selectionIcons";
import type { CardController, CardSpeech, CardState } from "./cardController";
import type { Popover } from "./cardLayout";
import { DraftOptions, GrowingText } from "./CardDrafts";
import { canReadTranslation, LANGUAGES, matchingTasks, type CardDraft } from "./selectionRules";
import { VoiceBars } from "./VoiceBars";

// The body and the footer of the selection card in each of its three modes: drafts to save,
// a task to append to, and a translation.

interface ModeProps {
  state: CardState;
  controller: CardController;
}

interface DraftModeProps extends ModeProps {
  openPopover: (next: Popover, button: HTMLElement) => void;
  closePopover: () => void;
  onSave: () => void;
}

function draftOptions({ state, openPopover }: DraftModeProps, draft: CardDraft, inFooter: boolean) {
  return (
    <DraftOptions
      draft={draft}
      categories={state.categories}
      busy={state.busy}
      inFooter={inFooter}
      onDate={(button) => openPopover({ kind: "date", key: draft.key }, button)}
      onCategory={(button) => openPopover({ kind: "category", key: draft.key }, button)}
    />
  );
}

export function GenerateBody(props: DraftModeProps) {
  const { state, controller } = props;
  const { drafts, busy, hint } = state;
  const several = drafts.length >= 2;
  if (busy && drafts.length === 0) {
    return (
      <p className="sc-loading sc-generation-message" role="status">
        正在整理…
      </p>
    );
  }
  if (drafts.length === 0)
    return busy ? null : <div className="sc-empty sc-generation-message">{hint || "未能整理出待办"}</div>;
  return drafts.map((draft, index) => (
    <article key={draft.key} className="sc-draft">
      {several && <div className="sc-draft-label">{`待办 ${index + 1}`}</div>}
      {several && (
        <button
          type="button"
          className="sc-remove sc-icon"
          aria-label={`删除待办 ${index + 1}`}
          disabled={busy}
          onClick={() => {
            props.closePopover();
            controller.removeDraft(draft.key);
          }}
        >
          <TrashIcon size={17} />
        </button>
      )}
      <GrowingText
        label={`待办 ${index + 1} 内容`}
        value={draft.title}
        disabled={busy}
        onChange={(title) => controller.editDraft(draft.key, { title })}
      />
      {several && draftOptions(props, draft, false)}
    </article>
  ));
}

export function GenerateFooter(props: DraftModeProps) {
  const { state, controller } = props;
  const { drafts, busy } = state;
  if (drafts.length > 0) {
    return (
      <>
        {drafts.length === 1 && draftOptions(props, drafts[0], true)}
        <button type="button" className="sc-save" disabled={busy} onClick={props.onSave}>
          {busy ? "正在保存…" : drafts.length > 1 ? `保存 ${drafts.length} 项待办` : "保存待办"}
        </button>
      </>
    );
  }
  return (
    <>
      <button
        type="button"
        className="sc-icon"
        aria-label="重新整理"
        title="重新整理"
        disabled={busy}
        onClick={() => void controller.recognise()}
      >
        <RefreshIcon size={16} />
      </button>
      <button type="button" className="sc-save" disabled={busy} onClick={() => controller.writeByHand()}>
        手动填写
      </button>
    </>
  );
}

export function AppendBody({ state, controller }: ModeProps) {
  const { tasks, search, selectedTask, busy } = state;
  const shown = matchingTasks(tasks, search);
  return (
    <>
      <label className="sc-search">
        <MagnifierIcon size={16} />
        <input
          aria-label="搜索已有待办"
          placeholder="搜索已有待办"
          value={search}
          onChange={(event) => controller.setSearch(event.target.value)}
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
              onClick={() => controller.chooseTask(task.id)}
            >
              <span className="sc-existing-title">{task.title}</span>
              {task.id === selectedTask && <CheckIcon size={16} />}
            </button>
          ))}
        </div>
      )}
    </>
  );
}

export function AppendFooter({ state, controller, footHint }: ModeProps & { footHint: ReactNode }) {
  const { busy, selectedTask } = state;
  return (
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
        onClick={() => controller.append()}
      >
        {busy ? "正在追加…" : "追加到待办"}
      </button>
    </>
  );
}

export function TranslateBody({
  state,
  languageOpen,
  openPopover,
}: ModeProps & { languageOpen: boolean; openPopover: (next: Popover, button: HTMLElement) => void }) {
  const { busy, target, translation } = state;
  return (
    <>
      <div className="sc-languages">
        <span className="sc-language sc-language-source">自动检测</span>
        <span className="sc-language-arrow" aria-hidden="true">
          →
        </span>
        {/* A choice in its popover gives the focus back to it and starts the translation, which
            keeps the card busy: it stays focusable meanwhile. */}
        <button
          type="button"
          className="sc-language"
          aria-haspopup="dialog"
          aria-expanded={languageOpen}
          {...focusableDisabled(busy, (event) => openPopover({ kind: "language" }, event.currentTarget))}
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
}

export function TranslateFooter({
  state,
  controller,
  speech,
  footHint,
}: ModeProps & { speech: CardSpeech | null; footHint: ReactNode }) {
  const { busy, target, translation, starting } = state;
  const reading = speech !== null && !speech.paused && speech.phase !== "error";
  const readName = speech && !speech.paused ? "暂停朗读译文" : speech?.paused ? "继续朗读译文" : "朗读译文";
  return (
    <>
      {footHint}
      <button
        type="button"
        className="sc-icon"
        aria-label={readName}
        title={readName}
        aria-pressed={reading}
        disabled={!translation || busy || !canReadTranslation(target)}
        onClick={() => void controller.toggleReadAloud(speech)}
      >
        {starting || reading ? <VoiceBars /> : <SpeakerIcon size={16} />}
      </button>
      <button
        type="button"
        className="sc-icon"
        aria-label="复制译文"
        title="复制译文"
        disabled={!translation || busy}
        onClick={() => void controller.copyTranslation()}
      >
        <CopyIcon size={16} />
      </button>
      {/* Its own press keeps the card busy: it stays focusable meanwhile. */}
      <button
        type="button"
        className="sc-icon"
        aria-label="重新翻译"
        title="重新翻译"
        {...focusableDisabled(busy, () => void controller.translateInto(target))}
      >
        <RefreshIcon size={16} />
      </button>
    </>
  );
}
