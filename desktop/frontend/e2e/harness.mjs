// The tiny test registry of the end-to-end runner: spec files call test(name, fn); run.mjs runs
// them. Each test gets { page, context, host }:
//   host.url, host.token, host.origin
//   host.pageUrl(kind)          address of the page for a window kind ("" for main), with the token
//   host.invoke(cmd, args, win) POST /ipc/<cmd> as window `win` → { status, body }
//   host.get(path), host.post(path, body) → { status, body }   (simulation endpoints)
export const registered = [];

export function test(name, fn) {
  registered.push({ name, fn });
}
