import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installContextMenuGate } from "./shared/contextMenuGate";
import "./styles/global.css";
import { platformMainShellHost } from "./main-window/host";
import { MainShell } from "./main-window/MainShell";

const windowKind = new URLSearchParams(window.location.search).get("window") ?? "main";
document.documentElement.dataset.window = windowKind;
installContextMenuGate(document);

function App() {
  if (windowKind === "main") return <MainShell host={platformMainShellHost()} />;
  return <main>Larkwell</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
