// A multi-megabyte text handed to Monaco in one piece blocks the UI thread for
// seconds: the view lays out every line at once and the language worker is sent
// the whole line array. Streamed in, the first screenful shows at once and the
// rest is appended in slices between frames, each costing only its own lines.

/** The part of a Monaco text model the stream needs. */
export interface AppendableModel {
  setValue(text: string): void;
  getLineCount(): number;
  getLineMaxColumn(lineNumber: number): number;
  applyEdits(
    operations: {
      range: { startLineNumber: number; startColumn: number; endLineNumber: number; endColumn: number };
      text: string;
    }[],
  ): unknown;
}

export interface StreamOptions {
  /** Characters shown at once. */
  firstChars?: number;
  /** Characters appended per edit. */
  chunkChars?: number;
  /** Time one slice may take before it yields, in milliseconds. */
  sliceMs?: number;
  schedule?: (task: () => void) => void;
  now?: () => number;
  /** Runs around each model change, so the caller can tell these edits from the user's. */
  wrap?: (change: () => void) => void;
  onDone?: () => void;
}

export const STREAM_FIRST_CHARS = 128 * 1024;
export const STREAM_CHUNK_CHARS = 1024 * 1024;
export const STREAM_SLICE_MS = 30;

/**
 * The end of the piece of `text` that starts at `start` and is at most `size`
 * long. It ends after a line break when one lies in the second half of the
 * window, so whole lines are appended; otherwise it never cuts between "\r"
 * and "\n" nor through a surrogate pair.
 */
export function chunkEnd(text: string, start: number, size: number): number {
  const limit = start + Math.max(2, size);
  if (limit >= text.length) return text.length;
  // Look back only within the chunk's second half: on a one-line body an
  // unbounded search would walk back to the start of the text every time.
  const from = start + (size >> 1);
  const found = text.slice(from, limit).lastIndexOf("\n");
  if (found >= 0) return from + found + 1;
  const before = text.charCodeAt(limit - 1);
  const isHighSurrogate = before >= 0xd800 && before <= 0xdbff;
  return before === 13 || isHighSurrogate ? limit - 1 : limit;
}

/** Replaces the model's text by `text`, streaming it in; returns a function that stops the stream. */
export function streamIntoModel(model: AppendableModel, text: string, options: StreamOptions = {}): () => void {
  const {
    firstChars = STREAM_FIRST_CHARS,
    chunkChars = STREAM_CHUNK_CHARS,
    sliceMs = STREAM_SLICE_MS,
    schedule = (task) => void setTimeout(task, 0),
    now = () => performance.now(),
    wrap = (change) => change(),
    onDone,
  } = options;

  let offset = chunkEnd(text, 0, firstChars);
  let stopped = false;
  wrap(() => model.setValue(text.slice(0, offset)));

  const slice = () => {
    if (stopped) return;
    const deadline = now() + sliceMs;
    wrap(() => {
      do {
        const end = chunkEnd(text, offset, chunkChars);
        const line = model.getLineCount();
        const column = model.getLineMaxColumn(line);
        model.applyEdits([
          {
            range: { startLineNumber: line, startColumn: column, endLineNumber: line, endColumn: column },
            text: text.slice(offset, end),
          },
        ]);
        offset = end;
      } while (offset < text.length && now() < deadline);
    });
    if (offset < text.length) schedule(slice);
    else onDone?.();
  };

  if (offset < text.length) schedule(slice);
  else onDone?.();
  return () => {
    stopped = true;
  };
}
