import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

const windowKind = new URLSearchParams(window.location.search).get("window") ?? "main";
document.documentElement.dataset.window = windowKind;

function App() {
  return <main>Larkwell</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
