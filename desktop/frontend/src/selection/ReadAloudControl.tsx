import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { CloseIcon } from "../icons/icons";
import { SpeakerIcon } from "../icons/selectionIcons";
import type { SelectionService, SelectionSnapshot } from "../services/selectionService";
import { frameClock, observeSizes, type SelectionHost } from "./selectionHost";
import { VoiceBars } from "./VoiceBars";

// The small bar of a read-aloud that outlives its selection: pause, resume or retry, and close.
// It can be dragged by itself and by its toggle.

type Speech = NonNullable<SelectionSnapshot["speech"]>;

const DRAG_DISTANCE = 4;

interface Press {
  pointerId: number;
  x: number;
  y: number;
  dragging: boolean;
}

export function ReadAloudControl({
  speech,
  service,
  host,
}: {
  speech: Speech;
  service: SelectionService;
  host: SelectionHost;
}) {
  const [error, setError] = useState("");
  const toolbarRef = useRef<HTMLDivElement>(null);
  const press = useRef<Press | null>(null);
  const swallowClick = useRef(false);
  const clock = useRef(frameClock(host)).current;

  const failed = speech.phase === "error";
  const playing = !speech.paused && !failed;
  const [name, text] = failed
    ? ["重试朗读", "重试"]
    : playing
      ? ["暂停朗读", "朗读中"]
      : ["继续朗读", "朗读"];
  const tooltip = error || (failed ? "朗读未完成，点击重试" : name);

  // The window is sized and shown from what the bar measures.
  const id = speech.id;
  const frame = useRef(0);
  const report = useCallback(() => {
    clock.cancel(frame.current);
    frame.current = clock.request(() => {
      const box = toolbarRef.current?.getBoundingClientRect();
      if (box) service.speechPresent(id, box.width + 24, box.height + 24).catch(() => undefined);
    });
  }, [clock, service, id]);
  // The bar is measured again whenever its words change.
  useLayoutEffect(() => {
    report();
  }, [text, error, report]);
  useEffect(() => {
    const stop = observeSizes([toolbarRef.current], report);
    return () => {
      stop();
      clock.cancel(frame.current);
    };
  }, [clock, report]);

  const toggle = () => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    service.speechControl(id, playing ? "pause" : "resume").then(
      () => setError(""),
      () => setError("操作未完成，请重试"),
    );
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    if ((event.target as Element).closest(".sc-audio-close")) return;
    swallowClick.current = false;
    press.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY, dragging: false };
    const target = (event.target as Element).closest("button") ?? event.currentTarget;
    try {
      target.setPointerCapture(event.pointerId);
    } catch {
      // Capture is a nicety: the press still works without it.
    }
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLElement>) => {
    const p = press.current;
    if (!p || p.pointerId !== event.pointerId || p.dragging) return;
    if (Math.hypot(event.clientX - p.x, event.clientY - p.y) < DRAG_DISTANCE) return;
    p.dragging = true;
    swallowClick.current = true;
    host.startDragging().catch(() => setError("暂时无法移动，请重试"));
  };
  const endPress = () => {
    press.current = null;
  };

  return (
    <div className="sc-host sc-audio-host">
      <div
        ref={toolbarRef}
        className="sc-toolbar sc-audio"
        role="toolbar"
        aria-label="朗读控制"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endPress}
        onPointerCancel={endPress}
        onLostPointerCapture={endPress}
      >
        <button type="button" className="sc-audio-toggle" aria-label={name} title={tooltip} onClick={toggle}>
          {playing ? <VoiceBars /> : <SpeakerIcon size={16} />}
          <span>{text}</span>
        </button>
        <button
          type="button"
          className="sc-icon sc-audio-close"
          aria-label="关闭朗读"
          title="关闭朗读"
          onClick={() => service.speechControl(id, "stop").catch(() => setError("操作未完成，请重试"))}
        >
          <span className="sc-audio-close-mark">
            <CloseIcon size={10} />
          </span>
        </button>
      </div>
    </div>
  );
}
