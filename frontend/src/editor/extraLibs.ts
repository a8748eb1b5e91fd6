// The place for extra declaration files of the JavaScript language service:
// what they declare is completed and described in every "javascript" editor.
// Callers may register before Monaco has loaded; the set-up attaches the
// language defaults once and every registration reaches them exactly once.

/** The part of Monaco's language defaults the slot needs. */
export interface ExtraLibTarget {
  addExtraLib(content: string, filePath?: string): { dispose(): void };
}

export interface ExtraLibSlot {
  /** Registers (or replaces) the declarations under a file name; the same text again does nothing. */
  add(fileName: string, text: string): void;
  /** Hands every registration, now and later, to the language defaults. Later calls are ignored. */
  attach(target: ExtraLibTarget): void;
  /** The registered file names and texts, in registration order. */
  entries(): [string, string][];
}

export function createExtraLibSlot(): ExtraLibSlot {
  const libs = new Map<string, string>();
  const applied = new Map<string, { text: string; dispose(): void }>();
  let target: ExtraLibTarget | null = null;

  const apply = (fileName: string, text: string) => {
    if (!target) return;
    const previous = applied.get(fileName);
    if (previous?.text === text) return;
    previous?.dispose();
    const handle = target.addExtraLib(text, fileName);
    applied.set(fileName, { text, dispose: () => handle.dispose() });
  };

  return {
    add(fileName, text) {
      if (libs.get(fileName) === text) return;
      libs.set(fileName, text);
      apply(fileName, text);
    },
    attach(next) {
      if (target) return;
      target = next;
      for (const [fileName, text] of libs) apply(fileName, text);
    },
    entries: () => [...libs],
  };
}

const slot = createExtraLibSlot();

/** Adds declarations for the script editors' completion, e.g. the `pm` object. */
export function addExtraLib(fileName: string, text: string): void {
  slot.add(fileName, text);
}

/** Called once by the editor set-up with the JavaScript language defaults. */
export function attachExtraLibs(target: ExtraLibTarget): void {
  slot.attach(target);
}
