import { useEffect, useRef, useState } from "react";
import { Icon } from "./FeedbackIcon";
import type { FeedbackImageLoader } from "./feedbackImages";

// One screenshot shown large, a draft's from its data or a sent one's read through the loader,
// with steps to the others of the same message.

export function ImageViewer(props: {
  url: string | null;
  loader: FeedbackImageLoader | null;
  ticketId: string;
  imageId: string;
  n: number;
  total: number;
  onStep: (step: number) => void;
}) {
  const [url, setUrl] = useState<string | null>(props.url);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const backRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!props.loader) return;
    const abort = new AbortController();
    setFailed(false);
    props.loader.load(props.ticketId, props.imageId, abort.signal).then(setUrl, () => {
      if (!abort.signal.aborted) setFailed(true);
    });
    return () => abort.abort();
  }, [props.loader, props.ticketId, props.imageId, attempt]);
  useEffect(() => {
    document.querySelector<HTMLButtonElement>(".larkwell-feedback-close")?.focus({ preventScroll: true });
  }, []);
  return (
    <>
      <div className="larkwell-feedback-image-stage">
        {failed ? (
          <p className="larkwell-feedback-preview-loading">
            暂时无法读取截图
            <button type="button" onClick={() => setAttempt((a) => a + 1)}>
              重试
            </button>
          </p>
        ) : url ? (
          <img src={url} alt={`反馈截图 ${props.n}`} />
        ) : (
          <p className="larkwell-feedback-preview-loading">正在读取截图…</p>
        )}
      </div>
      {props.total > 1 && (
        <div className="larkwell-feedback-image-navigation">
          <button
            ref={backRef}
            type="button"
            aria-label="上一张截图"
            disabled={props.n <= 1}
            onClick={() => props.onStep(-1)}
          >
            <Icon name="left" />
          </button>
          <span>{`${props.n} / ${props.total}`}</span>
          <button
            type="button"
            aria-label="下一张截图"
            disabled={props.n >= props.total}
            onClick={() => props.onStep(1)}
          >
            <Icon name="right" />
          </button>
        </div>
      )}
    </>
  );
}
