// Files on this device, through the desktop backend's dialogs: choosing a file
// to send, and saving a response body with its bytes exactly as received.

import { backend, hasDesktopBackend, type FileInfo } from "./backend";

export type { FileInfo };

export const CHOOSE_FILE_UNAVAILABLE = "Files can only be chosen in the desktop app.";

/** The file the user picks in the open-file dialog, or null when cancelled. */
export async function chooseFile(title: string): Promise<FileInfo | null> {
  if (!hasDesktopBackend()) throw new Error(CHOOSE_FILE_UNAVAILABLE);
  return backend.ChooseFile(title);
}

/** What a response needs to be saved: its body as the tab keeps it, and what suggests a name. */
export interface SavableResponse {
  body: string;
  bodyEncoding: "text" | "base64";
  contentType: string;
}

const EXTENSIONS: Record<string, string> = {
  "application/json": "json",
  "application/xml": "xml",
  "text/xml": "xml",
  "text/html": "html",
  "text/plain": "txt",
  "text/csv": "csv",
  "application/pdf": "pdf",
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
  "application/zip": "zip",
  "application/javascript": "js",
};

/** "response.json", "response.pdf" …: the name the save dialog suggests. */
export function suggestedFileName(contentType: string): string {
  const media = contentType.split(";", 1)[0].trim().toLowerCase();
  const extension = EXTENSIONS[media] ?? (media.endsWith("+json") ? "json" : media.endsWith("+xml") ? "xml" : "bin");
  return `response.${extension}`;
}

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * Saves the body through the save-file dialog: Base64 bodies are decoded and
 * text bodies written as their UTF-8 bytes, which are the bytes received. Gives
 * the path written, or null when the dialog was cancelled. In an ordinary
 * browser the page downloads the file instead.
 */
export async function saveResponseToFile(response: SavableResponse): Promise<string | null> {
  const name = suggestedFileName(response.contentType);
  if (hasDesktopBackend())
    return backend.SaveResponseToFile(name, response.body, response.bodyEncoding, "Save response");
  const data = response.bodyEncoding === "base64" ? base64Bytes(response.body) : response.body;
  const url = URL.createObjectURL(new Blob([data], { type: response.contentType || "application/octet-stream" }));
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.click();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return name;
}
