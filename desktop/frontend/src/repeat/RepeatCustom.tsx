import { useLayoutEffect, useRef, useState } from "react";
import { CaretUpIcon } from "../icons/icons";
import type { RepeatRule, RepeatUnit } from "../services/records";
import { EditorSelect } from "../pickers/EditorSelect";
import { isComposingKey } from "../pickers/dialogKeys";
import { dayParts, monthDayOf } from "../pickers/dateText";
import { frequencyText, WEEKDAY_NAMES } from "./repeatRules";
import "./repeat.css";

const UNIT_OPTIONS = [
  { value: "day", label: "天" },
  { value: "week", label: "周" },
  { value: "month", label: "个月" },
  { value: "year", label: "年" },
];

const validInterval = (n: unknown): n is number =>
  typeof n === "number" && Number.isInteger(n) && n >= 1 && n <= 99;

export function RepeatFrequency({
  rule,
  lastValid,
  onChange,
}: {
  rule: RepeatRule;
  lastValid: number;
  onChange: (patch: Partial<RepeatRule>) => void;
}) {
  const [expanded, setExpanded] = useState(false);
  const [text, setText] = useState(String(rule.interval));
  const remembered = useRef(lastValid);
  const fieldRef = useRef<HTMLInputElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const was = useRef(false);
  useLayoutEffect(() => {
    if (expanded) {
      fieldRef.current?.focus();
      fieldRef.current?.select();
    } else if (was.current) buttonRef.current?.focus();
    was.current = expanded;
  }, [expanded]);

  const collapse = () => {
    if (!validInterval(rule.interval)) {
      onChange({ interval: lastValid });
      setText(String(lastValid));
    }
    setExpanded(false);
  };
  const shownInterval = validInterval(rule.interval) ? rule.interval : lastValid;

  if (!expanded) {
    const label = frequencyText({ unit: rule.unit, interval: shownInterval });
    return (
      <div className="repeat-custom-row">
        <span className="repeat-custom-label">频率</span>
        <button
          ref={buttonRef}
          type="button"
          className="repeat-frequency-button"
          aria-label={`频率：${label}`}
          onClick={() => {
            remembered.current = lastValid;
            setText(String(rule.interval));
            setExpanded(true);
          }}
        >
          {label}
        </button>
      </div>
    );
  }
  return (
    <div className="repeat-custom-row is-expanded" data-self-escape="">
      <span className="repeat-custom-label">频率</span>
      <input
        ref={fieldRef}
        className="repeat-interval-input"
        type="number"
        min={1}
        max={99}
        aria-label="重复间隔"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          const n = event.target.value.trim() === "" ? Number.NaN : Number(event.target.value);
          onChange({ interval: n });
        }}
        onKeyDown={(event) => {
          if (isComposingKey(event)) return;
          if (event.key === "Enter") {
            event.preventDefault();
            if (validInterval(rule.interval)) setExpanded(false);
          } else if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            event.nativeEvent.stopImmediatePropagation();
            collapse();
          }
        }}
      />
      <EditorSelect
        label="重复单位"
        value={rule.unit}
        options={UNIT_OPTIONS}
        onChange={(unit) => onChange({ unit: unit as RepeatUnit })}
      />
      <button
        type="button"
        className="repeat-frequency-collapse"
        aria-label="收起频率设置"
        onClick={collapse}
      >
        <CaretUpIcon size={12} />
      </button>
    </div>
  );
}

export interface RepeatCustomProps {
  rule: RepeatRule;
  lastValid: number;
  onChange: (patch: Partial<RepeatRule>) => void;
  onPickEnd: () => void;
}

export function RepeatCustom({ rule, lastValid, onChange, onPickEnd }: RepeatCustomProps) {
  const anchorDay = dayParts(rule.anchor)?.day ?? 1;
  const monthOptions = [{ value: String(anchorDay), label: `每月${anchorDay}日` }];
  if (typeof rule.monthDay === "number" && rule.monthDay !== anchorDay)
    monthOptions.push({ value: String(rule.monthDay), label: `每月${rule.monthDay}日` });
  monthOptions.push({ value: "last", label: "每月最后一天" });
  return (
    <div className="repeat-custom-form">
      <RepeatFrequency rule={rule} lastValid={lastValid} onChange={onChange} />
      {rule.mode === "fixed" && rule.unit === "week" && (
        <div className="repeat-weekdays" role="group" aria-label="选择星期">
          {WEEKDAY_NAMES.map((name, index) => {
            const chosen = rule.weekdays.includes(index);
            return (
              <button
                key={name}
                type="button"
                className={`repeat-weekday${chosen ? " is-chosen" : ""}`}
                aria-label={`星期${name}`}
                aria-pressed={chosen}
                onClick={() => {
                  const next = chosen ? rule.weekdays.filter((d) => d !== index) : [...rule.weekdays, index];
                  onChange({ weekdays: Array.from(new Set(next)).sort((a, b) => a - b) });
                }}
              >
                {name}
              </button>
            );
          })}
        </div>
      )}
      {rule.mode === "fixed" && rule.unit === "month" && (
        <div className="repeat-custom-row">
          <span className="repeat-custom-label">日期</span>
          <EditorSelect
            label="每月重复日期"
            value={rule.monthDay === "last" ? "last" : String(rule.monthDay ?? anchorDay)}
            options={monthOptions}
            onChange={(v) => onChange({ monthDay: v === "last" ? "last" : Number(v) })}
          />
        </div>
      )}
      {rule.mode === "fixed" && rule.unit === "year" && (
        <div className="repeat-custom-row">
          <span className="repeat-custom-label">日期</span>
          <span>{monthDayOf(rule.anchor)}</span>
        </div>
      )}
      <div className="repeat-custom-row">
        <span className="repeat-custom-label">重复截止</span>
        <EditorSelect
          quiet
          label="重复截止"
          value={rule.until ? "until" : "none"}
          options={[
            { value: "none", label: "不限制" },
            { value: "until", label: rule.until ? monthDayOf(rule.until) : "选择日期…" },
          ]}
          onChange={(v) => (v === "none" ? onChange({ until: null }) : onPickEnd())}
        />
      </div>
      <div className="repeat-custom-row">
        <span className="repeat-custom-label">重复方式</span>
        <EditorSelect
          quiet
          label="重复方式"
          value={rule.mode}
          options={[
            { value: "fixed", label: "按日期重复" },
            { value: "completion", label: "完成后重复" },
          ]}
          onChange={(v) => onChange({ mode: v as RepeatRule["mode"] })}
        />
      </div>
    </div>
  );
}
