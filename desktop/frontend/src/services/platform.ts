// The page's one road to the host it runs in: commands, events and the current window.
//
// Two hosts serve the same page:
// - the desktop host (WebKitGTK) injects the marker `window.__LARKWELL_HOST__` and a script-message
//   handler `larkwell` whose replies carry the answers; it delivers events by calling the marker's
//   `deliver(event, payload)`;
// - the headless host serves the page over loopback HTTP and marks it with
//   `<meta name="larkwell-host" content="headless">`; commands are `POST /ipc/<command>`, events
//   arrive on one `EventSource` at `/events?window=<label>`. Both carry the run's token, which the
//   page is opened with (`?token=`) and keeps in session storage: that keeps to this origin and
//   port, as a cookie would not.
// Outside both (a plain browser, unit tests) every operation rejects: views that need a host
// substitute their own invoke.
//
// Sizes and positions are logical pixels throughout.

export type HostKind = "desktop" | "headless" | "none";

// Heard by the page's own listeners when its event stream came back after a break: events sent
// meanwhile were lost.
export const EVENTS_RESUMED_EVENT = "framework:events-resumed";

export interface PlatformEvent<T = unknown> {
  event: string;
  payload: T;
}
export type EventHandler<T = unknown> = (event: PlatformEvent<T>) => void;
export type UnlistenFn = () => void;

export interface ListenOptions {
  // Only events that reach this window are ever delivered (sent to all, or to its label);
  // a target other than this window's own label therefore receives nothing.
  target?: string;
}

export interface LogicalSize {
  width: number;
  height: number;
}
export interface LogicalPosition {
  x: number;
  y: number;
}
export interface MonitorInfo {
  name: string | null;
  position: LogicalPosition;
  size: LogicalSize;
  workArea: { position: LogicalPosition; size: LogicalSize };
  scaleFactor: number;
}

// The host's own events about the current window.
export const WINDOW_RESIZED_EVENT = "framework:window-resized"; // payload LogicalSize
export const WINDOW_FOCUS_EVENT = "framework:window-focus"; // payload boolean

export interface CurrentWindow {
  readonly label: string;
  hide(): Promise<void>;
  show(): Promise<void>;
  close(): Promise<void>;
  minimize(): Promise<void>;
  unminimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  unmaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  isAlwaysOnTop(): Promise<boolean>;
  setAlwaysOnTop(onTop: boolean): Promise<void>;
  setFocus(): Promise<void>;
  innerSize(): Promise<LogicalSize>;
  outerSize(): Promise<LogicalSize>;
  outerPosition(): Promise<LogicalPosition>;
  scaleFactor(): Promise<number>;
  setSize(size: LogicalSize): Promise<void>;
  setMinSize(size: LogicalSize | null): Promise<void>;
  setMaxSize(size: LogicalSize | null): Promise<void>;
  setPosition(position: LogicalPosition): Promise<void>;
  startDragging(): Promise<void>;
  currentMonitor(): Promise<MonitorInfo | null>;
  setZoom(factor: number): Promise<void>;
  // Has the window's picture of a transparent page drawn afresh (see the window's renew_paint).
  renewPaint(): Promise<void>;
  onResized(handler: (size: LogicalSize) => void): Promise<UnlistenFn>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn>;
}

export interface Platform {
  readonly kind: HostKind;
  readonly windowLabel: string;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>, options?: ListenOptions): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(target: string, event: string, payload?: unknown): Promise<void>;
  readonly currentWindow: CurrentWindow;
}

// What the desktop host injects before the page's scripts run.
export interface DesktopHostMarker {
  kind: "desktop";
  label: string;
  deliver?: (event: string, payload: unknown) => void;
}

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

// Everything the platform takes from its surroundings; tests pass their own.
export interface PlatformEnvironment {
  search: string;
  marker?: DesktopHostMarker;
  messageHandler?: ScriptMessageHandler;
  headless: boolean;
  // The headless host's token for this run.
  token?: string;
  fetch?: typeof fetch;
  createEventSource?: (url: string) => EventSource;
}

const NO_HOST_MESSAGE = "Larkwell host is not available";

export function labelFromSearch(search: string): string {
  const value = new URLSearchParams(search).get("window");
  return value ? value : "main";
}

const TOKEN_KEY = "larkwell-token";

// The token from the page's address, kept for this origin and taken out of the address (which may
// be shown or copied); on a reload the kept one.
export function takeHeadlessToken(
  location: Location,
  storage: Storage | null,
  history: History,
): string | undefined {
  const params = new URLSearchParams(location.search);
  const given = params.get("token");
  if (given) {
    try {
      storage?.setItem(TOKEN_KEY, given);
    } catch {
      // Storage refused: the token still serves this page until it is reloaded.
    }
    params.delete("token");
    const rest = params.toString();
    history.replaceState(history.state, "", `${location.pathname}${rest ? `?${rest}` : ""}${location.hash}`);
    return given;
  }
  try {
    return storage?.getItem(TOKEN_KEY) ?? undefined;
  } catch {
    return undefined;
  }
}

function sessionStorageOrNull(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

export function detectEnvironment(): PlatformEnvironment {
  const w = window as unknown as {
    __LARKWELL_HOST__?: DesktopHostMarker;
    webkit?: { messageHandlers?: { larkwell?: ScriptMessageHandler } };
  };
  const meta = document.querySelector('meta[name="larkwell-host"]');
  const headless = meta?.getAttribute("content") === "headless";
  const search = window.location.search;
  return {
    search,
    marker: w.__LARKWELL_HOST__,
    messageHandler: w.webkit?.messageHandlers?.larkwell,
    headless,
    token: headless ? takeHeadlessToken(window.location, sessionStorageOrNull(), window.history) : undefined,
    fetch: typeof fetch === "function" ? fetch.bind(window) : undefined,
    createEventSource: typeof EventSource === "function" ? (url) => new EventSource(url) : undefined,
  };
}

type Transport = {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  subscribe(event: string, deliver: (payload: unknown) => void): Promise<UnlistenFn>;
};

function rejectingTransport(): Transport {
  return {
    call: () => Promise.reject(NO_HOST_MESSAGE),
    subscribe: () => Promise.reject(new Error(NO_HOST_MESSAGE)),
  };
}

// Local fan-out of one incoming stream of events to the page's listeners.
class Listeners {
  private readonly byEvent = new Map<string, Set<(payload: unknown) => void>>();

  add(event: string, deliver: (payload: unknown) => void): { unlisten: UnlistenFn; first: boolean } {
    let set = this.byEvent.get(event);
    const first = !set;
    if (!set) {
      set = new Set();
      this.byEvent.set(event, set);
    }
    set.add(deliver);
    const owned = set;
    return {
      first,
      unlisten: () => {
        owned.delete(deliver);
      },
    };
  }

  dispatch(event: string, payload: unknown): void {
    const set = this.byEvent.get(event);
    if (!set) return;
    for (const deliver of [...set]) {
      try {
        deliver(payload);
      } catch (error) {
        // One listener's failure must not keep the event from the others.
        console.error(error);
      }
    }
  }
}

function headlessTransport(env: PlatformEnvironment, label: string): Transport {
  const doFetch = env.fetch;
  const createEventSource = env.createEventSource;
  const none = rejectingTransport();
  const token = env.token;
  const authorization: Record<string, string> = token ? { Authorization: `Bearer ${token}` } : {};

  const listeners = new Listeners();
  let source: EventSource | null = null;
  let opened: Promise<void> | null = null;

  const ensureSource = (): Promise<void> => {
    if (opened) return opened;
    if (!createEventSource) return Promise.reject(new Error(NO_HOST_MESSAGE));
    opened = new Promise<void>((resolve, reject) => {
      const es = createEventSource(
        `/events?window=${encodeURIComponent(label)}${token ? `&token=${encodeURIComponent(token)}` : ""}`,
      );
      source = es;
      let wasOpen = false;
      es.addEventListener("open", () => {
        if (wasOpen) listeners.dispatch(EVENTS_RESUMED_EVENT, null);
        wasOpen = true;
        resolve();
      });
      es.addEventListener("error", () => {
        // Before the first open a closed stream means the host refused it; later errors are
        // reconnects that the browser handles itself.
        if (!wasOpen && es.readyState === 2) {
          opened = null;
          source = null;
          reject(new Error("event stream refused"));
        }
      });
    });
    return opened;
  };

  return {
    async call(command, args) {
      if (!doFetch) return none.call(command, args);
      const response = await doFetch(`/ipc/${encodeURIComponent(command)}`, {
        method: "POST",
        credentials: "omit",
        headers: { "Content-Type": "application/json", "X-Larkwell-Window": label, ...authorization },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      let value: unknown = null;
      let parsed = true;
      if (text !== "") {
        try {
          value = JSON.parse(text);
        } catch {
          parsed = false;
        }
      }
      if (response.ok) return value;
      if (text === "") throw `HTTP ${response.status}`;
      throw parsed ? value : text;
    },
    async subscribe(event, deliver) {
      await ensureSource();
      const { unlisten, first } = listeners.add(event, deliver);
      if (first && source) {
        source.addEventListener(event, (message) => {
          const data = (message as MessageEvent<string>).data;
          let payload: unknown = null;
          try {
            payload = JSON.parse(data);
          } catch {
            payload = data;
          }
          listeners.dispatch(event, payload);
        });
      }
      return unlisten;
    },
  };
}

// The desktop host answers with the reply's JSON text, which the page parses far faster than
// WebKit hands a tree of values over.
function hostReply(raw: unknown): unknown {
  if (typeof raw !== "string") return raw;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}

// No JSON text starts with it.
const PARKED_ANSWER_MARK = "@";

function desktopTransport(env: PlatformEnvironment): Transport {
  const handler = env.messageHandler;
  const marker = env.marker;
  if (!handler || !marker) return rejectingTransport();

  const listeners = new Listeners();
  marker.deliver = (event, payload) => listeners.dispatch(event, payload);

  // A large answer's reply names where its text waits, once: a script value of that size stayed
  // in the host's memory long after it was handed over.
  const answerText = async (raw: unknown): Promise<unknown> => {
    if (typeof raw !== "string" || !raw.startsWith(PARKED_ANSWER_MARK) || !env.fetch) return raw;
    return (await env.fetch(raw.slice(PARKED_ANSWER_MARK.length))).text();
  };

  return {
    async call(command, args) {
      const reply = hostReply(await answerText(await handler.postMessage({ command, args }))) as
        { ok: true; value: unknown } | { ok: false; error: unknown } | null;
      if (reply && reply.ok === true) return reply.value ?? null;
      throw reply && reply.ok === false ? reply.error : "invalid reply from the host";
    },
    async subscribe(event, deliver) {
      // In place before the host hears of it: the host then hands over what it held for this name.
      const { unlisten } = listeners.add(event, deliver);
      try {
        await handler.postMessage({ command: "framework:event.listen", args: { event } }).then((reply) => {
          const r = hostReply(reply) as { ok: boolean; error?: unknown } | null;
          if (!r || r.ok !== true) throw r?.error ?? "invalid reply from the host";
        });
      } catch (error) {
        unlisten();
        throw error;
      }
      return unlisten;
    },
  };
}

export function createPlatform(env: PlatformEnvironment): Platform {
  const label = env.marker?.label || labelFromSearch(env.search);
  const kind: HostKind = env.marker && env.messageHandler ? "desktop" : env.headless ? "headless" : "none";
  const transport =
    kind === "desktop"
      ? desktopTransport(env)
      : kind === "headless"
        ? headlessTransport(env, label)
        : rejectingTransport();

  const invoke = <T>(command: string, args?: Record<string, unknown>): Promise<T> =>
    transport.call(command, args ?? {}) as Promise<T>;

  const op = <T = void>(name: string, args?: Record<string, unknown>): Promise<T> =>
    invoke<T>(`framework:${name}`, args);

  const listen = async <T>(
    event: string,
    handler: EventHandler<T>,
    options?: ListenOptions,
  ): Promise<UnlistenFn> => {
    if (options?.target !== undefined && options.target !== label) {
      // Events for another window never reach this page.
      return () => {};
    }
    return transport.subscribe(event, (payload) => handler({ event, payload: payload as T }));
  };

  const currentWindow: CurrentWindow = {
    label,
    hide: () => op("window.hide"),
    show: () => op("window.show"),
    close: () => op("window.close"),
    minimize: () => op("window.minimize"),
    unminimize: () => op("window.unminimize"),
    toggleMaximize: () => op("window.toggle_maximize"),
    unmaximize: () => op("window.unmaximize"),
    isMaximized: () => op<boolean>("window.is_maximized"),
    isVisible: () => op<boolean>("window.is_visible"),
    isAlwaysOnTop: () => op<boolean>("window.is_always_on_top"),
    setAlwaysOnTop: (onTop) => op("window.set_always_on_top", { onTop }),
    setFocus: () => op("window.set_focus"),
    innerSize: () => op<LogicalSize>("window.inner_size"),
    outerSize: () => op<LogicalSize>("window.outer_size"),
    outerPosition: () => op<LogicalPosition>("window.outer_position"),
    scaleFactor: () => op<number>("window.scale_factor"),
    setSize: (size) => op("window.set_size", { width: size.width, height: size.height }),
    setMinSize: (size) => op("window.set_min_size", { size }),
    setMaxSize: (size) => op("window.set_max_size", { size }),
    setPosition: (position) => op("window.set_position", { x: position.x, y: position.y }),
    startDragging: () => op("window.start_dragging"),
    currentMonitor: () => op<MonitorInfo | null>("window.current_monitor"),
    setZoom: (factor) => op("webview.set_zoom", { factor }),
    renewPaint: () => op("window.renew_paint"),
    onResized: (handler) => listen<LogicalSize>(WINDOW_RESIZED_EVENT, (e) => handler(e.payload)),
    onFocusChanged: (handler) => listen<boolean>(WINDOW_FOCUS_EVENT, (e) => handler(e.payload)),
  };

  return {
    kind,
    windowLabel: label,
    invoke,
    listen,
    emit: (event, payload) => op("event.emit", { event, payload: payload ?? null }),
    emitTo: (target, event, payload) => op("event.emit_to", { target, event, payload: payload ?? null }),
    currentWindow,
  };
}

let shared: Platform | null = null;

// The platform of this page, detected once.
export function platform(): Platform {
  if (!shared) shared = createPlatform(detectEnvironment());
  return shared;
}

export function hostKind(): HostKind {
  return platform().kind;
}

export function windowLabel(): string {
  return platform().windowLabel;
}

export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return platform().invoke<T>(command, args);
}

export function listen<T = unknown>(
  event: string,
  handler: EventHandler<T>,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  return platform().listen<T>(event, handler, options);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return platform().emit(event, payload);
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return platform().emitTo(target, event, payload);
}

export function currentWindow(): CurrentWindow {
  return platform().currentWindow;
}

// Why a page asks for a full collection of the JavaScript heap: the ball draws (its frames make
// garbage all the while), the person has gone, or a page has read a whole list (the one it held
// is garbage now).
export type CollectionReason = "drawing" | "away" | "list";

interface CollectorOffer {
  ask(reason: CollectionReason): void;
}

// The desktop host's web process offers a full collection, which it runs once no page had input
// for a few seconds (its engine would wait until its heap had doubled); elsewhere this does
// nothing. Cheap: an ask plans, it never collects on the spot.
export function askFullCollection(reason: CollectionReason): void {
  if (typeof window === "undefined") return;
  const offer = (window as unknown as { __LARKWELL_COLLECTOR__?: CollectorOffer }).__LARKWELL_COLLECTOR__;
  try {
    offer?.ask(reason);
  } catch {
    // An offer that fails leaves the engine to its own collector.
  }
}
