import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installContextMenuGate } from "./shared/contextMenuGate";
import "./styles/global.css";

const windowKind = new URLSearchParams(window.location.search).get("window") ?? "main";
document.documentElement.dataset.window = windowKind;
installContextMenuGate(document);

function App() {
  return <main>Larkwell</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
