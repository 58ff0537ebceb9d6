// The feedback centre's rules that need no view: the limits, the plain-text test, the texts shown
// as they come, the Base64 pictures it accepts, and the order of the conversation.

export const MESSAGE_LIMIT = 500;
export const COUNTER_FROM = 450;
export const SCREENSHOT_LIMIT = 3;
export const SCREENSHOT_FILE_MAX = 12 * 1024 * 1024;
export const SCALED_SIDE_MAX = 1600;
export const ENCODED_PNG_MAX = 2 * 1024 * 1024;
export const DISPLAY_BASE64_MAX = 699_051 * 4;

export const KNOWN_ERRORS: ReadonlySet<string> = new Set([
  "请先登录 Larkwell",
  "登录已失效，请重新登录",
  "登录账号已改变，请重新打开反馈中心",
  "操作过于频繁，请稍后重试",
  "无法连接官方服务，请检查网络",
  "官方服务响应超时，请稍后重试",
  "官方服务暂不可用，请稍后再试",
  "请求未被接受，请核对后重试",
  "截图空间已满，请先发送文字反馈",
]);

export const SCREENSHOT_ERRORS: ReadonlySet<string> = new Set([
  "图片太大，请先缩小后添加",
  "请添加 PNG、JPEG 或 WebP 图片",
  "无法读取这张图片",
  "无法处理这张图片",
  "截图超过 2 MB，请换一张",
]);

export const SEND_FALLBACK = "暂时无法发送，请稍后重试。";
export const LOAD_FALLBACK = "暂时无法读取反馈";

// A known text as it came, else the operation's own fallback.
export function knownText(error: unknown, known: ReadonlySet<string>, fallback: string): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return known.has(text) ? text : fallback;
}

// Web addresses, HTML and Markdown links are refused: the desk shows feedback as plain text.
const LINK_PATTERNS: readonly RegExp[] = [
  /[a-z][a-z0-9+.-]{1,31}:\/\//i,
  /www\./i,
  /<!--[\s\S]*?-->/,
  /<\s*(?:\/\s*)?(?:[a-z][a-z0-9:-]*|[!?][a-z][a-z0-9:-]*)(?:\s[^<>]*)?\/?>/i,
  /\]\(/,
];

export function containsLink(text: string): boolean {
  return LINK_PATTERNS.some((pattern) => pattern.test(text));
}

// Why a draft cannot be sent, or null when it can.
export function draftRefusal(draft: string, includeDiagnostics: boolean, screenshots: number): string | null {
  if (draft.length > MESSAGE_LIMIT) return "反馈最多 500 字，请精简后发送。";
  if (containsLink(draft)) return "请发送纯文字，暂不支持网址、HTML 或 Markdown 链接。";
  if (draft.trim() === "" && !includeDiagnostics && screenshots === 0) return "请填写反馈或勾选附带诊断。";
  return null;
}

export function localBody(message: string, screenshots: number): string {
  if (message !== "") return message;
  return screenshots > 0 ? "截图反馈" : "用户提交了一份诊断";
}

const PNG_BASE64 = /^iVBORw0KGgo[A-Za-z0-9+/]*={0,2}$/;

// A PNG in Base64 as a picture address, or null when the text is none.
export function pngDataUrl(text: unknown): string | null {
  if (typeof text !== "string" || text.length > DISPLAY_BASE64_MAX || !PNG_BASE64.test(text)) return null;
  return `data:image/png;base64,${text}`;
}

export interface FeedbackMessage {
  id: string;
  senderType: string;
  body: string;
  createdAt: string;
  attachments: { id: string }[];
}

export interface FeedbackTicketView {
  id: string;
  ticketNo: string;
  status: string;
  unreadCount: number;
  lastMessageAt: string | null;
  messages: FeedbackMessage[];
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function ticketOf(raw: unknown): FeedbackTicketView | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string") return null;
  const messages = Array.isArray(r.messages) ? r.messages : [];
  return {
    id: r.id,
    ticketNo: text(r.ticketNo),
    status: text(r.status),
    unreadCount: typeof r.unreadCount === "number" && r.unreadCount > 0 ? r.unreadCount : 0,
    lastMessageAt: typeof r.lastMessageAt === "string" ? r.lastMessageAt : null,
    messages: messages
      .filter(
        (m): m is Record<string, unknown> =>
          !!m && typeof m === "object" && typeof (m as { id?: unknown }).id === "string",
      )
      .map((m) => ({
        id: m.id as string,
        senderType: text(m.senderType),
        body: text(m.body),
        createdAt: text(m.createdAt),
        attachments: (Array.isArray(m.attachments) ? m.attachments : [])
          .filter(
            (a): a is { id: string } =>
              !!a && typeof a === "object" && typeof (a as { id?: unknown }).id === "string",
          )
          .map((a) => ({ id: a.id })),
      })),
  };
}

const timeOf = (value: string | null) => {
  const at = value ? Date.parse(value) : Number.NaN;
  return Number.isFinite(at) ? at : 0;
};

export function sortTickets(tickets: FeedbackTicketView[]): FeedbackTicketView[] {
  return [...tickets].sort((a, b) => timeOf(a.lastMessageAt) - timeOf(b.lastMessageAt));
}

export interface ConversationEntry {
  ticketId: string;
  message: FeedbackMessage;
  unreadLast: boolean;
}

// Every message of every ticket in time order; a ticket's last message is its unread one while the
// ticket has unread messages.
export function conversation(tickets: FeedbackTicketView[]): ConversationEntry[] {
  const entries: ConversationEntry[] = [];
  for (const ticket of tickets) {
    const last = ticket.messages.at(-1);
    for (const message of ticket.messages) {
      entries.push({ ticketId: ticket.id, message, unreadLast: ticket.unreadCount > 0 && message === last });
    }
  }
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort(
      (a, b) => timeOf(a.entry.message.createdAt) - timeOf(b.entry.message.createdAt) || a.index - b.index,
    )
    .map(({ entry }) => entry);
}

// "MM/DD HH:mm" in the zh-CN locale; empty when the text is not a date.
export function messageTime(value: string): string {
  const at = Date.parse(value);
  if (!Number.isFinite(at)) return "";
  return new Intl.DateTimeFormat("zh-CN", {
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
  }).format(at);
}
