import { toUserError } from "./userError";

export type CommandArgs = Record<string, unknown>;
export type Invoke = (command: string, args?: CommandArgs) => Promise<unknown>;
export type Unlisten = () => void;
export type Listen = (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>;

// An absent argument must reach the back end as absent, not as null: the back end reads a missing
// `expectedUpdatedAt` differently from a null one.
export function commandArgs(args: CommandArgs | undefined): CommandArgs {
  const out: CommandArgs = {};
  if (!args) return out;
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

export function createInvoke(raw: (command: string, args: CommandArgs) => Promise<unknown>): Invoke {
  return (command, args) => raw(command, commandArgs(args));
}

// The call wrapper of the services: results pass through, failures become user errors.
export async function call<T>(invoke: Invoke, command: string, args?: CommandArgs): Promise<T> {
  try {
    return (await invoke(command, args)) as T;
  } catch (error) {
    throw toUserError(error);
  }
}

// One event subscription tied to a view's life. Once released, the handler never runs again, and a
// listen that resolves late is released at once; errors of the release itself are of no use.
// `onListening` is told once the events are heard.
export function subscribe<T>(
  listen: Listen,
  event: string,
  handler: (payload: T) => void,
  onError?: (error: Error) => void,
  onListening?: () => void,
): () => void {
  let live = true;
  let pending: Promise<Unlisten>;
  try {
    pending = listen(event, (payload) => {
      if (live) handler(payload as T);
    });
  } catch (error) {
    pending = Promise.reject(error);
  }
  pending.then(
    () => {
      if (live) onListening?.();
    },
    (error: unknown) => {
      if (live && onError) onError(toUserError(error));
    },
  );
  return () => {
    if (!live) return;
    live = false;
    pending.then((unlisten) => unlisten()).catch(() => undefined);
  };
}

// As `subscribe`, for a caller whose next step waits until the event is heard (it then asks for
// an answer that comes as that event, or drops what a change heard meanwhile made stale): resolves
// with the release once the event is heard, and rejects as a user error when it cannot be.
export function subscribeHeard<T>(
  listen: Listen,
  event: string,
  handler: (payload: T) => void,
): Promise<() => void> {
  return new Promise((resolve, reject) => {
    const release = subscribe<T>(listen, event, handler, reject, () => resolve(release));
  });
}
