import type { AppInfo } from "../services/shellService";

// What the main window shows before its pages can: the snapshot being read, a store that did not
// open, or a build whose parts do not belong together. Null once the pages can be shown.
export function ShellStartup({
  startupError,
  appInfo,
}: {
  startupError: string | null;
  appInfo: AppInfo | null;
}) {
  if (startupError !== null) {
    return (
      <section className="ostrel-startup-state" role="alert">
        <h1>未能打开本地数据</h1>
        <p>{startupError}</p>
        <p>请检查后重新启动 Larkwell，原数据文件会保留。</p>
      </section>
    );
  }
  if (appInfo === null) {
    return (
      <section className="ostrel-startup-state" role="status">
        <p>正在打开待办…</p>
      </section>
    );
  }
  if (appInfo.serviceMode !== "official") {
    return (
      <section className="ostrel-startup-state" role="alert">
        <h1>程序组件不一致</h1>
        <p>请重新安装完整版本，原数据文件会保留。</p>
      </section>
    );
  }
  return null;
}

// The shell's own title bar stands in for the workspace's until the workspace is shown.
export function showsPages(startupError: string | null, appInfo: AppInfo | null): appInfo is AppInfo {
  return startupError === null && appInfo !== null && appInfo.serviceMode === "official";
}
