import {
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from "react";
import { subscribe, type Invoke, type Listen } from "../services/commandClient";
import { createFeedbackService } from "../services/feedbackService";
import { FeedbackStore, type FeedbackPane } from "../feedback/feedbackStore";
import { useFeedbackUnread } from "../feedback/useFeedbackUnread";
import type { OfficialAccount, OfficialAccountService } from "../services/officialAccountService";
import { createShellService } from "../services/shellService";
import { toUserError } from "../services/userError";
import { SmartArrangeContext } from "../settings/SmartArrangePane";
import { LoginController, type LoginMessage } from "./loginController";
import { AccountCard, BindBlock, LoginDialog, useLoginSnapshot } from "./OfficialLogin";
import { EVENTS } from "../services/events";

// What the main shell makes of the WeChat account: the smart-arrange entry, the account pane, the
// bind card of the smart-arrange pane and the login overlay over the task editor.

export interface SmartArrangeState {
  available?: unknown;
  message?: unknown;
  preferences?: { enabled?: unknown; source?: unknown } | null;
}

export type EntryAction = "arrange" | "settings" | "account" | "enable";

export interface SmartArrangeEntry {
  label: string;
  action: EntryAction;
  tone: "primary" | "secondary" | "medium";
  autoLogin: boolean;
}

export function smartArrangeEntry(
  snapshot: SmartArrangeState | null,
  account: OfficialAccount | null,
): SmartArrangeEntry {
  if (snapshot?.available === true)
    return { label: "粘贴并整理", action: "arrange", tone: "primary", autoLogin: false };
  const prefs = snapshot?.preferences;
  if (prefs?.enabled === true && prefs.source === "byok")
    return { label: "配置智能整理", action: "settings", tone: "secondary", autoLogin: false };
  if (account && account.configured && !account.loggedIn)
    return { label: "绑定微信体验智能整理", action: "account", tone: "medium", autoLogin: true };
  if (account?.loggedIn) return { label: "启用智能整理", action: "enable", tone: "medium", autoLogin: false };
  return { label: "暂不可用", action: "account", tone: "secondary", autoLogin: false };
}

export interface OfficialAccountHookInput {
  service: OfficialAccountService;
  invoke: Invoke;
  snapshot: SmartArrangeState | null;
  busy: boolean;
  editorOpen: boolean;
  settingsOpen: boolean;
  onSnapshot: (state: SmartArrangeState | null) => void;
  refresh: () => void;
  onMessage: (message: LoginMessage) => void;
  openSettings: (pane: string) => void;
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
}

export interface OfficialAccountHook {
  mode: "official";
  entry: SmartArrangeEntry;
  openEntry: () => void;
  account: OfficialAccount | null;
  settingsPanes: {
    account: ReactElement<{ syncRow?: ReactNode }>;
    smartArrangeRows: ReactNode;
    feedback: FeedbackPane;
  };
  editorContent: ReactNode;
  busy: boolean;
  arrangeBusy: boolean;
  editorBusy: boolean;
}

// The bind card of the smart-arrange pane: shown while the shared account is not bound, and telling
// the pane whether the account is known to be logged out.
function SmartArrangeBindCard(props: {
  controller: LoginController;
  service: OfficialAccountService;
  onBusyChange: (busy: boolean) => void;
  onChanged: () => void;
  onMessage: (message: LoginMessage) => void;
  signIn: () => Promise<unknown>;
}) {
  const { controller } = props;
  useEffect(() => controller.mount(false), [controller]);
  const s = useLoginSnapshot(controller);
  const { onUnboundChange } = useContext(SmartArrangeContext);
  const unbound = s.account !== null && s.account.loggedIn !== true;
  const report = useRef({ onUnboundChange, onBusyChange: props.onBusyChange });
  report.current = { onUnboundChange, onBusyChange: props.onBusyChange };
  useEffect(() => report.current.onUnboundChange(unbound), [unbound]);
  useEffect(() => report.current.onBusyChange(s.busy !== null), [s.busy]);
  useEffect(
    () => () => {
      report.current.onUnboundChange(false);
      report.current.onBusyChange(false);
    },
    [],
  );
  if (s.account?.loggedIn) return null;
  return (
    <div className="smart-arrange-card official-account-card smart-arrange-bind">
      <BindBlock {...props} />
    </div>
  );
}

export function useOfficialAccount(input: OfficialAccountHookInput): OfficialAccountHook {
  const latest = useRef(input);
  latest.current = input;
  const { service } = input;
  const [account, setAccount] = useState<OfficialAccount | null>(null);
  const [busyParts, setBusyParts] = useState<Record<string, boolean>>({});
  const [arrangeBusy, setArrangeBusy] = useState(false);
  const [loginOverlay, setLoginOverlay] = useState(false);
  const alive = useRef(true);
  const reads = useRef(0);
  const shared = useMemo(() => new LoginController(service), [service]);

  // The hook's own copy of the account: the newest answer wins, a failure gives none.
  const readAccount = useCallback(async () => {
    const number = ++reads.current;
    let read: OfficialAccount | null = null;
    try {
      read = await latest.current.service.account();
    } catch {
      read = null;
    }
    if (alive.current && number === reads.current) setAccount(read);
    return read;
  }, []);

  useEffect(() => {
    alive.current = true;
    void readAccount();
    return () => {
      alive.current = false;
    };
  }, [readAccount]);

  const onChanged = useCallback(() => {
    void readAccount();
    if (shared.getSnapshot().account) void shared.reload();
    latest.current.refresh();
  }, [readAccount, shared]);

  const onMessage = useCallback((message: LoginMessage) => latest.current.onMessage(message), []);

  // Switching official smart arrange on: the sign-in handler, and the entry's `enable`.
  const enableOfficial = useCallback(async () => {
    const state = (await createShellService(latest.current.invoke).setSmartArrange({
      enabled: true,
      source: "official",
    })) as SmartArrangeState | null;
    if (!alive.current) return;
    latest.current.onSnapshot(state && typeof state === "object" ? state : null);
    if (state?.available === false) throw toUserError(state.message);
    latest.current.onMessage({ tone: "hint", text: "智能整理已开启" });
  }, []);
  const signIn = useCallback(async () => {
    try {
      await enableOfficial();
    } catch (error) {
      throw toUserError(error);
    }
  }, [enableOfficial]);

  shared.setCallbacks({ onChanged, onMessage, signIn });

  const enabling = useRef(false);
  const busy = Object.values(busyParts).some(Boolean) || arrangeBusy;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const runEnable = useCallback(async () => {
    if (latest.current.busy || busyRef.current || enabling.current) return;
    enabling.current = true;
    setArrangeBusy(true);
    try {
      const read = await latest.current.service.account();
      if (!alive.current) return;
      if (!read?.loggedIn) {
        latest.current.onMessage({ tone: "error", text: "请先登录微信账号" });
        return;
      }
      await enableOfficial();
    } catch (error) {
      if (alive.current) latest.current.onMessage({ tone: "error", text: toUserError(error).message });
    } finally {
      enabling.current = false;
      if (alive.current) setArrangeBusy(false);
    }
  }, [enableOfficial]);

  // ---- feedback: one service per signed-in account, one store for the window ----
  const feedbackAccount = account?.loggedIn && account.accountId ? account.accountId : "";
  const feedbackService = useMemo(
    () => createFeedbackService(input.invoke, feedbackAccount),
    [input.invoke, feedbackAccount],
  );
  const [feedbackStore] = useState(() => new FeedbackStore());
  const monitor = useFeedbackUnread({
    service: feedbackAccount ? feedbackService : null,
    listen: input.listen,
    emit: input.emit,
  });
  const accountRef = useRef(account);
  accountRef.current = account;
  const openRequests = useRef(0);
  useEffect(
    () =>
      subscribe<{ accountKey?: unknown } | null>(
        latest.current.listen,
        EVENTS.feedbackOpen,
        (payload) => {
          const key = typeof payload?.accountKey === "string" ? payload.accountKey : "";
          if (key === "") return;
          const known = accountRef.current;
          if (known?.loggedIn && known.accountId) {
            if (known.accountId === key) latest.current.openSettings("feedback");
            return;
          }
          const request = ++openRequests.current;
          void readAccount().then((fresh) => {
            if (!alive.current || request !== openRequests.current) return;
            const copy = accountRef.current;
            if (fresh?.loggedIn && fresh.accountId === key && copy?.loggedIn && copy.accountId === key)
              latest.current.openSettings("feedback");
          });
        },
        () => undefined,
      ),
    [readAccount],
  );

  const entry = smartArrangeEntry(input.snapshot, account);
  const entryRef = useRef(entry);
  entryRef.current = entry;
  const openEntry = useCallback(() => {
    const now = entryRef.current;
    if (now.autoLogin) setLoginOverlay(true);
    else if (now.action === "enable") void runEnable();
    else if (now.action === "account") latest.current.openSettings("account");
    else latest.current.openSettings("smartArrange");
  }, [runEnable]);

  // The overlay belongs to the editor: it goes when the editor closes or the settings page opens.
  useEffect(() => {
    if (!input.editorOpen || input.settingsOpen) setLoginOverlay(false);
  }, [input.editorOpen, input.settingsOpen]);

  const setBusyPart = useCallback((part: string, flag: boolean) => {
    setBusyParts((was) => (was[part] === flag ? was : { ...was, [part]: flag }));
  }, []);
  const onAccountBusy = useCallback((flag: boolean) => setBusyPart("account", flag), [setBusyPart]);
  const onServiceBusy = useCallback((flag: boolean) => setBusyPart("service", flag), [setBusyPart]);

  const closeOverlay = useCallback(() => setLoginOverlay(false), []);
  const editorContent =
    loginOverlay && !input.settingsOpen ? (
      <LoginDialog
        service={service}
        onChanged={onChanged}
        onMessage={onMessage}
        signIn={signIn}
        onClose={closeOverlay}
        onSignedIn={closeOverlay}
      />
    ) : null;

  const accountPane = (
    <AccountCard
      controller={shared}
      service={service}
      onBusyChange={onAccountBusy}
      onChanged={onChanged}
      onMessage={onMessage}
      signIn={signIn}
    />
  );
  const smartArrangeRows = (
    <SmartArrangeBindCard
      controller={shared}
      service={service}
      onBusyChange={onServiceBusy}
      onChanged={onChanged}
      onMessage={onMessage}
      signIn={signIn}
    />
  );

  return {
    mode: "official",
    entry,
    openEntry,
    account,
    settingsPanes: {
      account: accountPane,
      smartArrangeRows,
      feedback: {
        services: feedbackService,
        accountKey: feedbackAccount,
        store: feedbackStore,
        unread: monitor.unread,
        onRead: monitor.onRead,
      },
    },
    editorContent,
    busy,
    arrangeBusy,
    editorBusy: loginOverlay,
  };
}
