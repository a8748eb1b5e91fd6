// Formats large response bodies off the UI thread: parsing and re-indenting a
// body of many megabytes takes long enough to freeze the window.

import { prettyBody, tableModel } from "./bodyDisplay";
import type { FormatRequest, FormatReply } from "./formatJobs";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<FormatRequest>) => void) | null;
  postMessage(message: FormatReply): void;
};

scope.onmessage = (event) => {
  const { id, kind, text } = event.data;
  try {
    const result = kind === "pretty" ? prettyBody(text, "json") : tableModel(text);
    scope.postMessage({ id, result });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
