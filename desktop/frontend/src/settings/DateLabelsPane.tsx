import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { SettingsSubsection } from "../controls/SettingsSections";
import { useFocusBack } from "../controls/useFocusBack";
import { TrashIcon } from "../icons/icons";
import type { PaneKit } from "./paneKit";
import { PlusCircleIcon } from "./paneIcons";
import { commitQuickDue, storedQuickDue, type EditMarker, type QuickDueDraft } from "./quickDueRules";
import { SettingsTexts as T } from "./texts";

const draftsOf = (list: readonly { label: string; days: number }[]): QuickDueDraft[] =>
  list.map((tag) => ({ label: tag.label, days: String(tag.days) }));

const leaveOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === "Enter" && !event.nativeEvent.isComposing) event.currentTarget.blur();
};

export function DateLabelsPane({
  kit,
  marker,
  onMarkerChange,
}: {
  kit: PaneKit;
  marker: EditMarker | null;
  onMarkerChange: (marker: EditMarker | null) => void;
}) {
  const stored = storedQuickDue(kit.settings.quickDueOptions);
  const storedKey = JSON.stringify(stored);
  const [drafts, setDrafts] = useState(() => draftsOf(stored));
  const [newRow, setNewRow] = useState<QuickDueDraft | null>(null);
  const newLabelRef = useRef<HTMLInputElement>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  useFocusBack(newRow !== null, addRef);
  const markerRef = useRef(marker);
  markerRef.current = marker;
  // An Escape closes the new row without saving, even if its field reports leaving afterwards.
  const dropNew = useRef(false);
  const closeNew = (event: KeyboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    event.stopPropagation();
    dropNew.current = true;
    setNewRow(null);
  };

  // The rows follow the stored list whenever it changes.
  useEffect(() => {
    setDrafts(draftsOf(storedQuickDue(JSON.parse(storedKey))));
  }, [storedKey]);

  // Only when the row opens.
  const rowOpen = newRow !== null;
  useEffect(() => {
    if (rowOpen) newLabelRef.current?.focus();
  }, [rowOpen]);

  const commit = async (index: number | null, draft: QuickDueDraft, markerThen: EditMarker | null) => {
    const decision = commitQuickDue({
      stored,
      draft,
      index,
      marker: markerThen,
      loaded: true,
      busy: kit.busy,
    });
    if (decision.kind === "unchanged") return;
    const putBack = () => {
      if (index !== null) setDrafts(draftsOf(stored));
    };
    if (decision.kind === "refused") {
      kit.showMessage("error", decision.message);
      putBack();
      return;
    }
    const result = await kit.controller.update({ quickDueOptions: decision.list });
    if (result.ok) {
      onMarkerChange(null);
      if (index === null) setNewRow(null);
    } else {
      putBack();
    }
  };

  const leaveStored = (index: number) => {
    const markerThen = markerRef.current;
    onMarkerChange(null);
    void commit(index, drafts[index], markerThen);
  };

  const setDraft = (index: number, change: Partial<QuickDueDraft>) =>
    setDrafts((list) => list.map((draft, i) => (i === index ? { ...draft, ...change } : draft)));

  const fieldsDisabled = kit.busy || newRow !== null;
  const onlyOne = stored.length <= 1;

  return (
    <section className="settings-pane settings-pane-composite is-current">
      <SettingsSubsection>
        <div className="category-manager quick-due-manager">
          <div className="category-list">
            {stored.map((tag, index) => {
              const draft = drafts[index] ?? { label: tag.label, days: String(tag.days) };
              return (
                <div className="managed-category" key={`${index}:${tag.label}`}>
                  <input
                    className="settings-input quick-due-label-input"
                    aria-label={`${tag.label}名称`}
                    maxLength={16}
                    value={draft.label}
                    disabled={fieldsDisabled}
                    onFocus={() => onMarkerChange({ index, originalLabel: tag.label })}
                    onChange={(event) => setDraft(index, { label: event.currentTarget.value })}
                    onBlur={() => leaveStored(index)}
                    onKeyDown={leaveOnEnter}
                  />
                  <label className="quick-due-days">
                    <input
                      className="settings-input quick-due-days-input"
                      inputMode="numeric"
                      aria-label={`${tag.label}天数`}
                      value={draft.days}
                      disabled={fieldsDisabled}
                      onFocus={() => onMarkerChange({ index, originalLabel: tag.label })}
                      onChange={(event) => setDraft(index, { days: event.currentTarget.value })}
                      onBlur={() => leaveStored(index)}
                      onKeyDown={leaveOnEnter}
                    />
                    <span className="quick-due-days-unit">{T.quickDueDaysUnit}</span>
                  </label>
                  <button
                    type="button"
                    className="icon-action quick-due-remove"
                    aria-label={`${T.remove}${tag.label}`}
                    title={onlyOne ? T.quickDueRemoveDenied : T.remove}
                    disabled={fieldsDisabled || onlyOne}
                    onClick={() => {
                      if (kit.busy || markerRef.current !== null || onlyOne) return;
                      void kit.controller.update({ quickDueOptions: stored.filter((_, i) => i !== index) });
                    }}
                  >
                    <TrashIcon size={17} />
                  </button>
                </div>
              );
            })}
            {newRow !== null && (
              <div className="managed-category is-new" data-settings-own-escape="">
                <input
                  ref={newLabelRef}
                  className="settings-input quick-due-label-input"
                  aria-label="新日期标签名称"
                  placeholder="标签名称"
                  maxLength={16}
                  value={newRow.label}
                  disabled={kit.busy}
                  onChange={(event) => {
                    const label = event.currentTarget.value;
                    setNewRow((row) => (row ? { ...row, label } : row));
                  }}
                  onBlur={() => {
                    if (!dropNew.current) void commit(null, newRow, null);
                  }}
                  onKeyDown={(event) => {
                    if (event.key === "Escape" && !event.nativeEvent.isComposing) return closeNew(event);
                    leaveOnEnter(event);
                  }}
                />
                <label className="quick-due-days">
                  <input
                    className="settings-input quick-due-days-input"
                    inputMode="numeric"
                    aria-label="新日期标签天数"
                    value={newRow.days}
                    disabled={kit.busy}
                    onChange={(event) => {
                      const days = event.currentTarget.value;
                      setNewRow((row) => (row ? { ...row, days } : row));
                    }}
                    onKeyDown={(event) => {
                      if (event.key === "Escape" && !event.nativeEvent.isComposing) return closeNew(event);
                      leaveOnEnter(event);
                    }}
                  />
                  <span className="quick-due-days-unit">{T.quickDueDaysUnit}</span>
                </label>
              </div>
            )}
          </div>
          <div className="manager-actions">
            <button
              type="button"
              ref={addRef}
              className="secondary-button add-category-button"
              disabled={kit.busy || newRow !== null}
              onClick={() => {
                dropNew.current = false;
                setNewRow({ label: "", days: "1" });
              }}
            >
              <PlusCircleIcon size={18} />
              {T.quickDueAddButton}
            </button>
          </div>
        </div>
      </SettingsSubsection>
    </section>
  );
}
