import type { Invoke } from "./commandClient";
import { toUserError } from "./userError";

export class OfficialServiceError extends Error {
  readonly retryable: boolean;

  constructor(message: string, retryable: boolean) {
    super(message);
    this.name = "OfficialServiceError";
    this.retryable = retryable;
  }
}

export interface OfficialAccount {
  configured: boolean;
  loggedIn: boolean;
  accountId: string | null;
  message: string | null;
}

export interface OfficialLogin {
  status: string;
  qrCodeDataUrl: string | null;
  expiresAt: string;
  pollIntervalMs: number;
  account?: OfficialAccount;
}

// The official commands reject with {message, retryable}; anything else is an ordinary failure.
export function toOfficialError(value: unknown): Error {
  if (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { message?: unknown }).message === "string" &&
    "retryable" in value
  ) {
    const record = value as { message: string; retryable: unknown };
    return new OfficialServiceError(record.message, record.retryable === true);
  }
  return toUserError(value);
}

export type OfficialAccountService = ReturnType<typeof createOfficialAccountService>;

export function createOfficialAccountService(invoke: Invoke) {
  const send = async <T>(command: string): Promise<T> => {
    try {
      return (await invoke(command)) as T;
    } catch (error) {
      throw toOfficialError(error);
    }
  };
  return {
    account: () => send<OfficialAccount>("larkwell_official_account"),
    begin: () => send<OfficialLogin>("larkwell_official_begin"),
    poll: () => send<OfficialLogin>("larkwell_official_poll"),
    cancel: () => send<unknown>("larkwell_official_cancel"),
    logout: () => send<unknown>("larkwell_official_logout"),
  };
}
