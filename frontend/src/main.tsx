import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./ui/styles";
import { onOpenedFiles } from "./bridge/backend";
import { useStore } from "./store/store";
import { AppRoot } from "./views/frame/AppRoot";

// The frame is built while the backend reads the workspace (the first render
// takes about as long as the read), out of sight until the workspace is in the
// store, so it never shows an empty tree that then jumps.
async function start() {
  // Marks for the load benchmark: workspace asked for → first frame painted.
  performance.mark("vantory-load-start");
  const loaded = useStore
    .getState()
    .startPersistence()
    .catch(() => {
      // Load failures are told in a toast by the controller; the frame is shown regardless.
    });
  const root = document.getElementById("root")!;
  root.style.visibility = "hidden";
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  await loaded;
  root.style.visibility = "";
  requestAnimationFrame(() => setTimeout(() => performance.mark("vantory-first-draw")));
  // After the first draw the account and sync start. The code editor (several
  // megabytes of script and workers) loads when an editor is first shown, so an
  // idle window stays small.
  useStore.getState().startCloud();
  // Files dropped on the window or named on the command line, now and later.
  onOpenedFiles(() => void useStore.getState().importOpenedFiles());
}

void start();
