import type { RefObject } from "react";
import type { ComposerView, Viewing } from "./centreState";
import { Icon } from "./FeedbackIcon";
import { COUNTER_FROM, MESSAGE_LIMIT, SEND_FALLBACK } from "./feedbackRules";
import type { FeedbackState, FeedbackStore } from "./feedbackStore";

// The composer under the conversation: the screenshots about to go, the message field with its
// picture and send buttons, and the line that tells how the last attempt went.

export interface FeedbackComposerProps {
  s: FeedbackState;
  store: FeedbackStore;
  view: ComposerView;
  hasAccount: boolean;
  fieldRef: RefObject<HTMLTextAreaElement | null>;
  fileRef: RefObject<HTMLInputElement | null>;
  addFiles: (files: File[]) => void;
  onView: (viewing: Viewing) => void;
}

export function FeedbackComposer({
  s,
  store,
  view,
  hasAccount,
  fieldRef,
  fileRef,
  addFiles,
  onView,
}: FeedbackComposerProps) {
  const { canSend, canAddImages, statusText, shownStatus } = view;
  return (
    <div className="larkwell-feedback-composer">
      {s.images.length > 0 && (
        <div className="larkwell-feedback-draft-images" role="group" aria-label="待发送截图">
          {s.images.map((image, index) => (
            <div key={image.id} className="larkwell-feedback-draft-image">
              <button
                type="button"
                className="larkwell-feedback-thumbnail"
                data-feedback-image-key={`draft:${image.id}`}
                aria-label={`预览截图 ${index + 1}`}
                onClick={(event) =>
                  onView({
                    source: "draft",
                    ticketId: "draft",
                    ids: s.images.map((i) => i.id),
                    index,
                    opener: event.currentTarget,
                  })
                }
              >
                <img src={`data:image/png;base64,${image.dataBase64}`} alt={`待发送截图 ${index + 1}`} />
              </button>
              <button
                type="button"
                className="larkwell-feedback-remove-image"
                aria-label={`删除截图 ${index + 1}`}
                disabled={s.sending || s.preparingImages}
                onClick={() => store.removeImage(image.id)}
              >
                <Icon name="close" size={10} />
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="larkwell-feedback-input-shell">
        <button
          type="button"
          className="larkwell-feedback-tool larkwell-feedback-add-image"
          aria-label="添加截图"
          title="添加截图，也可粘贴或拖入（最多 3 张）"
          disabled={!canAddImages}
          onClick={() => fileRef.current?.click()}
        >
          <Icon name="image" />
        </button>
        <input
          ref={fileRef}
          type="file"
          hidden
          multiple
          accept="image/png,image/jpeg,image/webp"
          disabled={!hasAccount || s.sending || s.preparingImages}
          onChange={(event) => {
            const files = Array.from(event.currentTarget.files ?? []);
            event.currentTarget.value = "";
            addFiles(files);
          }}
        />
        <textarea
          ref={fieldRef}
          rows={1}
          aria-label="反馈消息"
          placeholder="反馈或建议…"
          maxLength={MESSAGE_LIMIT}
          value={s.draft}
          disabled={!hasAccount || s.sending}
          onChange={(event) => {
            store.setDraft(event.target.value);
            const field = event.currentTarget;
            field.style.height = "auto";
            field.style.height = `${Math.min(88, Math.max(34, field.scrollHeight))}px`;
          }}
        />
        <button
          type="button"
          className="larkwell-feedback-send"
          aria-label={s.sending ? "正在发送反馈" : "发送反馈"}
          disabled={!canSend}
          onClick={() => void store.send()}
        >
          {s.sending ? (
            <span className="larkwell-feedback-spinner" aria-hidden="true" />
          ) : (
            <Icon name="send" size={18} />
          )}
        </button>
      </div>
      <div className="larkwell-feedback-composer-status">
        <span
          className="larkwell-feedback-submit-status"
          role="status"
          title={statusText === SEND_FALLBACK ? SEND_FALLBACK : undefined}
        >
          {shownStatus}
          {s.sendError && !s.imageError && (
            <button type="button" aria-label="重试发送" disabled={!canSend} onClick={() => void store.send()}>
              重试
            </button>
          )}
        </span>
        {s.draft.length >= COUNTER_FROM && (
          <span className="larkwell-feedback-count">{`${s.draft.length}/${MESSAGE_LIMIT}`}</span>
        )}
      </div>
    </div>
  );
}
