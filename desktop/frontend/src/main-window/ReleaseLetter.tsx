import { useEffect, useRef, type ReactNode } from "react";
import { useModalSurface } from "../controls/modal";
import { Portal } from "../controls/Portal";
import { CloseIcon } from "../icons/icons";
import { safeStorage } from "../shared/storage";
import "./releaseLetter.css";

// The letter that greets the user once after an update: what the running version changed.

export const RELEASE_LETTER_SEEN_KEY = "larkwell.release-letter-seen";

// Letters of future versions follow the same rules: the first line is the title, blank lines part
// the blocks, and a block of "· " lines under a heading is a list.
export const RELEASE_LETTERS: Readonly<Record<string, string>> = {
  "0.2.17": [
    "0.2.17 更新说明",
    "",
    "更新与安装",
    "· 就地更新：更新直接覆盖原安装目录，不再另装一份新版",
    "· 免管理员安装：装到你的用户目录，安装本身不请求管理员权限",
    "· 旧版清理：从系统目录旧版升级时，移除旧版会请求一次权限，任务与附件原样保留",
    "· 更新兜底：覆盖前备份程序文件，更新失败或中断可还原旧版",
  ].join("\n"),
};

export type LetterBlock =
  { kind: "section"; title: string; items: string[] } | { kind: "paragraph"; text: string };

export function parseLetter(text: string): { title: string; blocks: LetterBlock[] } {
  const lines = text.split(/\r?\n/);
  const title = lines[0] ?? "";
  const blocks: LetterBlock[] = [];
  const rest = lines.slice(1).join("\n");
  for (const raw of rest.split(/\n\s*\n/)) {
    const block = raw.split("\n").filter((line) => line.trim() !== "");
    if (block.length === 0) continue;
    const [head, ...tail] = block;
    if (tail.length > 0 && tail.every((line) => line.startsWith("· "))) {
      blocks.push({ kind: "section", title: head, items: tail.map((line) => line.slice(2)) });
    } else blocks.push({ kind: "paragraph", text: block.join("\n") });
  }
  return { title, blocks };
}

// Shown once per version: the first time a version with a letter runs.
export function takeReleaseLetter(version: string | null | undefined): string | null {
  if (!version || !(version in RELEASE_LETTERS)) return null;
  const storage = safeStorage();
  let seen: string | null = null;
  try {
    seen = storage?.getItem(RELEASE_LETTER_SEEN_KEY) ?? null;
  } catch {
    seen = null;
  }
  if (seen === version) return null;
  try {
    storage?.setItem(RELEASE_LETTER_SEEN_KEY, version);
  } catch {
    // Unable to remember it: the letter may greet the user once more.
  }
  return RELEASE_LETTERS[version];
}

function Item({ text }: { text: string }): ReactNode {
  const bold = /^\*\*(.+?)\*\*(.*)$/s.exec(text);
  if (!bold) return text;
  return (
    <>
      <strong>{bold[1]}</strong>
      {bold[2]}
    </>
  );
}

export function ReleaseLetter({
  version,
  text,
  onClose,
}: {
  version: string;
  text: string;
  onClose: () => void;
}) {
  const { title, blocks } = parseLetter(text);
  const ref = useRef<HTMLDivElement>(null);
  useModalSurface(ref, () => ref.current?.querySelector<HTMLElement>(".settings-dialog-close") ?? null);
  const close = useRef(onClose);
  close.current = onClose;
  // Escape closes the letter before anything else hears of it, so it never hides the window.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      close.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return (
    <Portal>
      <div
        className="release-letter-mask"
        data-settings-escape="self"
        onPointerDown={(event) => {
          if (event.target === event.currentTarget) onClose();
        }}
      >
        <div
          ref={ref}
          className="release-letter"
          role="dialog"
          aria-modal="true"
          aria-label={`${title}（v${version}）`}
        >
          <header className="release-letter-heading">
            <h2 className="release-letter-title">{title}</h2>
            <button type="button" className="settings-dialog-close" aria-label="关闭" onClick={onClose}>
              <CloseIcon size={16} />
            </button>
          </header>
          <div className="release-letter-body">
            <div className="release-letter-copy">
              {blocks.map((block, index) =>
                block.kind === "section" ? (
                  <section key={index} className="release-letter-section">
                    <h3 className="release-letter-section-title">{block.title}</h3>
                    <ul className="release-letter-list">
                      {block.items.map((item, at) => (
                        <li key={at}>
                          <Item text={item} />
                        </li>
                      ))}
                    </ul>
                  </section>
                ) : (
                  <p key={index}>{block.text}</p>
                ),
              )}
            </div>
          </div>
        </div>
      </div>
    </Portal>
  );
}
