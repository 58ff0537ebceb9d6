import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { CaretUpIcon, ClockIcon, CloseIcon } from "../icons/icons";
import { isComposingKey } from "./dialogKeys";
import { caretPart, parseTypedTime, stepTime, TIME_ERROR } from "./timeRules";
import "./pickers.css";

export interface TimeEntryProps {
  value: string;
  onChange: (value: string) => void;
  prefix: string;
  disabled?: boolean;
  onExpandedChange?: (expanded: boolean) => void;
  descriptionId?: string;
  onValidityChange?: (valid: boolean) => void;
  liveDraft?: boolean;
}

export function TimeEntry(props: TimeEntryProps) {
  const {
    value,
    onChange,
    prefix,
    disabled = false,
    onExpandedChange,
    descriptionId,
    onValidityChange,
    liveDraft = false,
  } = props;
  const [expanded, setExpanded] = useState(false);
  const [text, setText] = useState(value);
  const [invalid, setInvalid] = useState(false);
  const [error, setError] = useState("");
  const remembered = useRef(value);
  const inputRef = useRef<HTMLInputElement>(null);
  const rowRef = useRef<HTMLButtonElement>(null);
  const errorId = useId();
  const reportExpanded = useRef(onExpandedChange);
  reportExpanded.current = onExpandedChange;

  useEffect(() => {
    if (!expanded) setText(value);
  }, [value, expanded]);
  useEffect(() => reportExpanded.current?.(expanded), [expanded]);
  useEffect(() => () => reportExpanded.current?.(false), []);
  const wasExpanded = useRef(false);
  useLayoutEffect(() => {
    if (expanded) {
      inputRef.current?.focus();
      inputRef.current?.select();
    } else if (wasExpanded.current) rowRef.current?.focus();
    wasExpanded.current = expanded;
  }, [expanded]);

  const validity = (valid: boolean) => {
    setInvalid(!valid);
    onValidityChange?.(valid);
  };
  const collapse = () => {
    setError("");
    setExpanded(false);
  };
  const commit = (close: boolean): boolean => {
    const parsed = parseTypedTime(text);
    if (!parsed.valid) {
      setError(TIME_ERROR);
      validity(false);
      return false;
    }
    setText(parsed.value);
    setError("");
    validity(true);
    if (parsed.value !== value) onChange(parsed.value);
    if (close) collapse();
    return true;
  };
  const revert = () => {
    const back = liveDraft ? remembered.current : value;
    setText(back);
    validity(true);
    if (liveDraft && back !== value) onChange(back);
    collapse();
  };

  if (!expanded) {
    return (
      <button
        ref={rowRef}
        type="button"
        className="time-entry-row"
        disabled={disabled}
        title={disabled ? "先选择日期" : undefined}
        aria-label={`时间：${value || "未设置"}`}
        aria-describedby={descriptionId}
        onClick={() => {
          remembered.current = value;
          setText(value);
          setExpanded(true);
        }}
      >
        <ClockIcon size={14} />
        <span className="time-entry-label">时间</span>
        <span className="time-entry-value">{value || "未设置"}</span>
      </button>
    );
  }
  return (
    <div
      data-self-escape=""
      className={`time-entry is-expanded${invalid && onValidityChange ? " is-invalid" : ""}`}
    >
      <label className="time-entry-label">
        {invalid && onValidityChange ? "时间格式有误" : "时间"}
        <input
          ref={inputRef}
          className="time-entry-input"
          inputMode="numeric"
          autoComplete="off"
          spellCheck={false}
          placeholder="HH:MM"
          aria-label={`输入${prefix}`}
          aria-invalid={invalid || undefined}
          aria-describedby={[descriptionId, error ? errorId : ""].filter(Boolean).join(" ") || undefined}
          value={text}
          disabled={disabled}
          onChange={(event) => {
            const next = event.target.value;
            setText(next);
            setError("");
            const parsed = parseTypedTime(next);
            validity(parsed.valid);
            if (liveDraft && parsed.valid && parsed.value !== value) onChange(parsed.value);
          }}
          onBlur={(event) => {
            const to = event.relatedTarget as Node | null;
            if (to && event.currentTarget.closest(".time-entry")?.contains(to)) return;
            commit(false);
          }}
          onKeyDown={(event) => {
            if (isComposingKey(event)) return;
            if (event.key === "Enter") {
              event.preventDefault();
              commit(true);
            } else if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              event.nativeEvent.stopImmediatePropagation();
              revert();
            } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
              event.preventDefault();
              const input = event.currentTarget;
              const part = caretPart(text, input.selectionStart ?? 0);
              const stepped = stepTime(text, part, event.key === "ArrowUp" ? 1 : -1, event.shiftKey);
              if (stepped === null) {
                setError(TIME_ERROR);
                return;
              }
              setText(stepped);
              setError("");
              validity(true);
              onChange(stepped);
              requestAnimationFrame(() =>
                part === "hour" ? input.setSelectionRange(0, 2) : input.setSelectionRange(3, 5),
              );
            }
          }}
        />
      </label>
      {(text !== "" || value !== "") && (
        <button
          type="button"
          className="time-entry-clear"
          aria-label="清除时间"
          onClick={() => {
            setText("");
            validity(true);
            onChange("");
            collapse();
          }}
        >
          <CloseIcon size={12} />
        </button>
      )}
      <button
        type="button"
        className="time-entry-collapse"
        aria-label="收起时间"
        onClick={() => {
          if (!commit(true)) revert();
        }}
      >
        <CaretUpIcon size={12} />
      </button>
      {error && (
        <p id={errorId} className="time-entry-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
