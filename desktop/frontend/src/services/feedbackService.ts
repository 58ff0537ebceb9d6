import { sendClientMetrics } from "./clientMetrics";
import { call, type CommandArgs, type Invoke } from "./commandClient";
import { toUserError } from "./userError";

export interface FeedbackUnreadSnapshot {
  unreadCount: number;
  latestUnreadMessageId: string | null;
  latestReplyAt: string | null;
}

export interface FeedbackInput {
  requestId: string;
  message: string;
  ticketId: string | null;
  includeDiagnostics: boolean;
  attachments: { dataBase64: string }[];
}

export interface FeedbackReceipt {
  ok: boolean;
  ticketId: string;
  ticketNo: string;
}

export type FeedbackTicket = { id: string } & Record<string, unknown>;

export type FeedbackService = ReturnType<typeof createFeedbackService>;

export function createFeedbackService(invoke: Invoke, accountId?: string | null) {
  const account = accountId ?? "";
  const send = <T>(command: string, args: CommandArgs) => call<T>(invoke, command, args);

  return {
    accountId: account,
    unread: () => send<FeedbackUnreadSnapshot>("larkwell_feedback_unread", { accountId: account }),
    list: () => send<FeedbackTicket[]>("larkwell_feedback_list", { accountId: account }),
    // The feedback centre in the main window, on this account.
    open: () => send<unknown>("larkwell_feedback_open", { accountId: account }),
    get: (ticketId: string) =>
      send<FeedbackTicket>("larkwell_feedback_get", { accountId: account, ticketId }),
    getAttachment: (ticketId: string, attachmentId: string) =>
      send<{ mimeType: string; dataBase64: string }>("larkwell_feedback_attachment", {
        accountId: account,
        ticketId,
        attachmentId,
      }),
    markRead: (ticketId: string, messageId: string) =>
      send<unknown>("larkwell_feedback_read", { accountId: account, ticketId, messageId }),
    send: async (input: FeedbackInput) => {
      // The report attached to the ticket must describe this machine's rendering as it is now.
      if (input.includeDiagnostics) {
        try {
          await sendClientMetrics(invoke, "manual-export", "main");
        } catch (error) {
          throw toUserError(error);
        }
      }
      return send<FeedbackReceipt>("larkwell_feedback_send", { accountId: account, input });
    },
  };
}
