import { useEffect, useId, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { useModalSurface } from "../controls/modal";
import { Portal } from "../controls/Portal";
import { SettingsRow } from "../controls/SettingsRow";
import { CaretRightIcon, UserCircleIcon } from "../icons/icons";
import type { OfficialAccountService } from "../services/officialAccountService";
import { tabStops } from "../controls/focus";
import { LoginController, type LoginMessage, type LoginSnapshot } from "./loginController";
import "../styles/official.css";

// The WeChat account's views: the QR card and the dialog that holds it, the bind row, and the
// account card of the settings page.

export function useLoginSnapshot(controller: LoginController): LoginSnapshot {
  return useSyncExternalStore(controller.subscribe, controller.getSnapshot);
}

export function loginHeading(s: LoginSnapshot, beginning: boolean): string {
  if (beginning) return "正在生成二维码";
  if (s.login?.status === "expired") return "二维码已过期";
  if (s.login?.status === "cancelled") return "本次绑定已取消";
  if (s.loginError) return "绑定未完成";
  return "扫码绑定微信";
}

// The first 8 characters, "…" and the last 4: enough to tell accounts apart at a glance.
export function shortAccountId(id: string): string {
  return id.length <= 12 ? id : `${id.slice(0, 8)}…${id.slice(-4)}`;
}

export interface QrLoginCardProps {
  service: OfficialAccountService;
  autoLogin?: boolean;
  onChanged?: () => void;
  onSignedIn?: () => void;
  onCancel?: () => void;
  onMessage?: (message: LoginMessage) => void;
  signIn?: () => Promise<unknown>;
}

export function QrLoginCard(props: QrLoginCardProps) {
  const { service, autoLogin = false } = props;
  const controller = useMemo(() => new LoginController(service), [service]);
  controller.setCallbacks({
    onChanged: props.onChanged,
    onSignedIn: props.onSignedIn,
    onMessage: props.onMessage,
    signIn: props.signIn,
  });
  // eslint-disable-next-line react-hooks/exhaustive-deps -- an automatic sign-in is asked for when the card is first shown, not when the prop changes
  useEffect(() => controller.mount(autoLogin), [controller]);
  const s = useLoginSnapshot(controller);
  const headingId = useId();
  const pending = s.login?.status === "pending";
  const heading = loginHeading(s, s.loginLoading);
  let area;
  if (pending && s.login?.qrCodeDataUrl && !s.loginLoading) {
    area = <img className="official-qr-image" src={s.login.qrCodeDataUrl} alt="Larkwell 微信登录二维码" />;
  } else if (s.accountLoading || s.loginLoading) {
    area = (
      <div className="official-qr-placeholder" role="status">
        正在生成二维码…
      </div>
    );
  } else if (!pending) {
    area = (
      <div className="official-qr-placeholder">
        <UserCircleIcon size={28} />
        <span>{heading}</span>
      </div>
    );
  }
  const loading = s.accountLoading || s.loginLoading;
  return (
    <section className="official-panel official-login-card" aria-labelledby={headingId}>
      <div className="official-login">
        <h3 id={headingId}>{heading}</h3>
        <div className="official-qr-area" aria-live="polite">
          {area}
        </div>
        {s.loginError && (
          <p className="official-error" role="alert">
            {s.loginError}
          </p>
        )}
        {!loading && (!pending || s.loginError) && (
          <button
            type="button"
            className="official-button official-primary"
            onClick={() => void controller.begin()}
          >
            {s.login || s.loginError ? "重新获取" : "微信登录"}
          </button>
        )}
        {props.onCancel && (
          <div>
            <button type="button" className="official-login-cancel" onClick={props.onCancel}>
              暂不绑定
            </button>
          </div>
        )}
      </div>
    </section>
  );
}

export interface LoginDialogProps extends Omit<QrLoginCardProps, "autoLogin" | "onCancel"> {
  onClose: () => void;
}

function LoginDialogSurface(props: LoginDialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  useModalSurface(ref, () => (ref.current ? (tabStops(ref.current)[0] ?? ref.current) : null));
  // The surface owns its portal: a portal's wrapper is attached after its children's layout effects,
  // too late for the focus to move into them.
  return (
    <Portal>
      <div
        className="official-login-mask"
        data-settings-escape="self"
        onPointerDown={(event) => {
          if (event.target === event.currentTarget) props.onClose();
        }}
      >
        <div
          ref={ref}
          className="official-login-dialog"
          role="dialog"
          aria-modal="true"
          aria-label="绑定微信"
          tabIndex={-1}
          onKeyDown={(event) => {
            if (event.key !== "Escape" || event.nativeEvent.isComposing) return;
            event.preventDefault();
            event.stopPropagation();
            props.onClose();
          }}
        >
          <QrLoginCard {...props} autoLogin onCancel={props.onClose} />
        </div>
      </div>
    </Portal>
  );
}

// Signing in or "暂不绑定" closes it; closing it while a code waits withdraws that code.
export function LoginDialog(props: LoginDialogProps) {
  if (typeof document === "undefined") return <QrLoginCard {...props} autoLogin onCancel={props.onClose} />;
  return <LoginDialogSurface {...props} />;
}

export function BindRow({ onOpen, disabled = false }: { onOpen: () => void; disabled?: boolean }) {
  return (
    <SettingsRow
      title="绑定微信"
      control={
        <button
          type="button"
          className="smart-arrange-row-value smart-arrange-bind-action"
          disabled={disabled}
          onClick={onOpen}
        >
          去绑定
          <CaretRightIcon size={12} />
        </button>
      }
    />
  );
}

export interface AccountViewProps {
  controller: LoginController;
  service: OfficialAccountService;
  onBusyChange?: (busy: boolean) => void;
  onChanged?: () => void;
  onMessage?: (message: LoginMessage) => void;
  signIn?: () => Promise<unknown>;
}

// The bind row with the dialog it opens; signing in there reads the shared account again.
export function BindBlock({
  controller,
  service,
  onChanged,
  onMessage,
  signIn,
  onDialogChange,
}: AccountViewProps & { onDialogChange?: (open: boolean) => void }) {
  const [open, setOpen] = useState(false);
  const report = useRef(onDialogChange);
  report.current = onDialogChange;
  useEffect(() => report.current?.(open), [open]);
  useEffect(() => () => report.current?.(false), []);
  return (
    <>
      <BindRow onOpen={() => setOpen(true)} />
      {open && (
        <LoginDialog
          service={service}
          onChanged={onChanged}
          onMessage={onMessage}
          signIn={signIn}
          onClose={() => setOpen(false)}
          onSignedIn={() => {
            setOpen(false);
            void controller.reload();
          }}
        />
      )}
    </>
  );
}

function Spinner() {
  return (
    <svg className="official-spin" viewBox="0 0 16 16" role="img" aria-label="加载中">
      <path
        d="M8 1.5a6.5 6.5 0 1 1-6.5 6.5"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.6"
        strokeLinecap="round"
      />
    </svg>
  );
}

function CopyIdButton({ id, onMessage }: { id: string; onMessage?: (message: LoginMessage) => void }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(id);
    } catch {
      onMessage?.({ tone: "error", text: "复制失败，请手动选择复制" });
      return;
    }
    setCopied(true);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 2000);
  };
  return (
    <button
      type="button"
      className="official-account-id-button"
      title="点击复制到剪贴板"
      onClick={() => void copy()}
    >
      {copied ? "已复制" : "复制"}
    </button>
  );
}

export function AccountCard(props: AccountViewProps & { syncRow?: React.ReactNode }) {
  const { controller } = props;
  useEffect(() => controller.mount(false), [controller]);
  const s = useLoginSnapshot(controller);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const busy = s.busy !== null;
  const report = useRef(props.onBusyChange);
  report.current = props.onBusyChange;
  useEffect(() => report.current?.(busy || dialogOpen), [busy, dialogOpen]);
  useEffect(() => () => report.current?.(false), []);

  const loggedOut = s.account !== null && s.account.configured && !s.account.loggedIn;
  const syncRow = loggedOut ? null : props.syncRow;
  let body;
  if (s.accountLoading && !s.account) {
    body = (
      <>
        <SettingsRow title="微信" hint="用于官方服务身份识别" control={<Spinner />} />
        <SettingsRow title="账号ID" control={<Spinner />} />
      </>
    );
  } else if (s.accountError) {
    body = (
      <SettingsRow
        title="账户状态"
        hint={s.accountError}
        control={
          <button type="button" className="official-button" onClick={() => void controller.reload()}>
            重新读取
          </button>
        }
      />
    );
  } else if (s.account && !s.account.configured) {
    body = <SettingsRow title="微信" hint={s.account.message || "账号服务暂不可用"} />;
  } else if (s.account?.loggedIn) {
    const id = s.account.accountId;
    body = (
      <>
        <SettingsRow
          title="微信"
          hint="用于官方服务身份识别"
          control={<span className="setting-value">已绑定</span>}
        />
        {id && (
          <SettingsRow
            title="账号ID"
            hint={shortAccountId(id)}
            control={<CopyIdButton id={id} onMessage={props.onMessage} />}
          />
        )}
        {syncRow}
        <SettingsRow
          title="解除绑定"
          control={
            <button
              type="button"
              className="official-button official-signout"
              disabled={busy}
              onClick={() => setConfirming(true)}
            >
              解除绑定
            </button>
          }
        />
        {confirming && (
          <ConfirmDialog
            title="解除微信绑定？"
            message="解除后本机不再使用官方智能整理次数；任务数据不受影响，重新绑定即可继续使用。"
            confirmLabel="解除绑定"
            cancelLabel="先不解除"
            danger
            busy={busy}
            onConfirm={() => {
              setConfirming(false);
              void controller.logout();
            }}
            onCancel={() => setConfirming(false)}
          />
        )}
      </>
    );
  } else {
    body = (
      <div className="smart-arrange-bind">
        <BindBlock {...props} onDialogChange={setDialogOpen} />
      </div>
    );
  }
  return (
    <div className="official-account-card">
      {body}
      {!s.account?.loggedIn && syncRow}
    </div>
  );
}
