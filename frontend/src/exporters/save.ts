// Writing an exported file: the desktop app asks where through the save-file
// dialog and writes the text atomically; an ordinary browser downloads it.

import { backend, hasDesktopBackend } from "../bridge/backend";

/**
 * Gives where the file went (the path, or the downloaded name), or null when
 * the dialog was cancelled. `title` names the dialog ("Export collection").
 */
export async function saveTextFile(
  fileName: string,
  text: string,
  mediaType: string,
  title: string,
): Promise<string | null> {
  // The save dialog's method writes text bodies as their UTF-8 bytes.
  if (hasDesktopBackend()) return backend.SaveResponseToFile(fileName, text, "text", title);
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = fileName;
    link.click();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return fileName;
}
