import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { hasDesktopBackend } from "./bridge/backend";

function Boot() {
  return (
    <main style={{ fontFamily: "sans-serif", padding: 24 }}>
      <h1>Vantory</h1>
      <p data-testid="backend-state">{hasDesktopBackend() ? "Desktop backend connected" : "Running in the browser"}</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Boot />
  </StrictMode>,
);
