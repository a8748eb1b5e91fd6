import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./ui/styles";
import { preloadMonaco } from "./editor";
import { startPersistence } from "./persistence/controller";
import { startCloud } from "./sync/cloud";
import "./views/collections/treeActions";
import { AppRoot } from "./views/frame/AppRoot";

// The store is created on import; the workspace is loaded before the first
// draw so the frame never shows an empty tree that then jumps.
async function start() {
  try {
    await startPersistence();
  } catch {
    // Load failures are told in a toast by the controller; the frame is drawn regardless.
  }
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  // After the first draw: the account and sync start, and the code editor loads in the background.
  startCloud();
  preloadMonaco();
}

void start();
