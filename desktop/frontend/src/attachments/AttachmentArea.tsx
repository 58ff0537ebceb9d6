import { useRef } from "react";
import { focusableDisabled } from "../controls/focusableDisabled";
import { CloseIcon, PaperclipIcon, PlusIcon } from "../icons/icons";
import type { AttachmentMeta } from "../services/records";
import { attachmentKind, sizeText, splitName } from "../tasks/cardActions";
import { AttachmentKindIcon } from "../tasks/taskIcons";
import { attachmentLine, isPicturePath } from "./intake";
import "./attachments.css";

export interface AttachmentAreaProps {
  paths: readonly string[];
  meta?: Record<string, AttachmentMeta>;
  thumbnails?: Record<string, string>;
  dragging: boolean;
  adding: boolean;
  disabled?: boolean;
  onAdd: (files: File[]) => void;
  onRemove: (path: string) => void;
  onOpen: (path: string) => void;
}

// The editor's attachment section: pictures as thumbnails, other files as rows.
export function AttachmentArea({
  paths,
  meta = {},
  thumbnails = {},
  dragging,
  adding,
  disabled = false,
  onAdd,
  onRemove,
  onOpen,
}: AttachmentAreaProps) {
  const chooserRef = useRef<HTMLInputElement>(null);
  const pictures = paths.filter(isPicturePath);
  const files = paths.filter((path) => !isPicturePath(path));
  const choose = () => {
    if (!disabled) chooserRef.current?.click();
  };
  const classes = [
    "attachment-entry",
    paths.length > 0 ? "has-attachment" : "",
    dragging ? "is-drop-active" : "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <section className="form-section attachment-section" aria-label="附件">
      <div className="form-label-row">
        <span className="form-label">附件</span>
      </div>
      <div
        className={classes}
        onClick={(event) => {
          if (!(event.target as Element).closest("button")) choose();
        }}
      >
        {pictures.length > 0 && (
          <div className="attachment-grid">
            {pictures.map((path) => (
              <div
                key={path}
                className="attachment-thumb"
                title={`${meta[path]?.name ?? path}（点击查看原图）`}
              >
                <button
                  type="button"
                  className="attachment-picture-open"
                  aria-label="查看这张图片"
                  onClick={() => onOpen(path)}
                >
                  {thumbnails[path] ? (
                    <img src={thumbnails[path]} alt="" />
                  ) : (
                    <span className="attachment-picture-placeholder" aria-hidden="true">
                      <span />
                      <span />
                      <span />
                    </span>
                  )}
                </button>
                <button
                  type="button"
                  className="attachment-remove"
                  aria-label="移除这张图片"
                  onClick={() => onRemove(path)}
                >
                  <CloseIcon size={10} />
                </button>
              </div>
            ))}
            <button
              type="button"
              className="attachment-add"
              aria-label="继续添加附件"
              {...focusableDisabled(disabled, choose)}
            >
              <PlusIcon size={14} />
            </button>
          </div>
        )}
        {files.length > 0 && (
          <ul className="attachment-files">
            {files.map((path) => {
              const name = meta[path]?.name ?? path;
              const { base, ext } = splitName(name);
              const size = meta[path]?.size;
              return (
                <li key={path} className="attachment-file" title={name}>
                  <AttachmentKindIcon kind={attachmentKind(name)} picture={false} />
                  <span className="attachment-file-name">
                    <span className="attachment-file-base">{base}</span>
                    <span className="attachment-file-ext">{ext}</span>
                  </span>
                  {typeof size === "number" && <span className="attachment-file-size">{sizeText(size)}</span>}
                  <button
                    type="button"
                    className="attachment-open"
                    aria-label="打开这个附件"
                    onClick={() => onOpen(path)}
                  >
                    <PaperclipIcon size={12} />
                  </button>
                  <button
                    type="button"
                    className="attachment-remove"
                    aria-label="移除这个附件"
                    onClick={() => onRemove(path)}
                  >
                    <CloseIcon size={10} />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        {/* The line is the area's own Tab stop: a keyboard user adds files through it. Both add
            buttons stay focusable while the files they chose are imported. */}
        <button type="button" className="attachment-line" {...focusableDisabled(disabled, choose)}>
          {attachmentLine(paths, dragging, adding)}
        </button>
        <input
          ref={chooserRef}
          type="file"
          multiple
          hidden
          onChange={(event) => {
            const chosen = Array.from(event.target.files ?? []);
            event.target.value = "";
            if (chosen.length > 0) onAdd(chosen);
          }}
        />
      </div>
    </section>
  );
}
