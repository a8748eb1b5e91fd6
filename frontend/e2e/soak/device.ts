// One device of the soak on disk: the workspace files (as the backend's storage
// package keeps them, written through a temporary file and a rename), the web
// view's local storage and the keychain's session token. A device that is shut
// down stops writing at once: what is on disk then is what the next start reads.

import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Backend } from "../../src/bridge/backend";
import type { KeyValueStorage } from "../../src/store/preferences";
import type { TokenStore } from "./cloudHttp";

const KEY_PATTERN = /^[A-Za-z0-9_-]{1,100}$/;

export class Device {
  private running = true;
  private readonly items: Map<string, string>;

  constructor(readonly dir: string) {
    mkdirSync(join(dir, "workspaces"), { recursive: true });
    this.items = new Map(Object.entries(this.readJson("local-storage.json") ?? {}));
  }

  /** From now on nothing this instance does reaches the disk. */
  shutDown(): void {
    this.running = false;
  }

  private readJson(name: string): Record<string, string> | null {
    const path = join(this.dir, name);
    return existsSync(path) ? (JSON.parse(readFileSync(path, "utf8")) as Record<string, string>) : null;
  }

  private write(path: string, text: string): void {
    if (!this.running) return;
    const temporary = `${path}.tmp`;
    writeFileSync(temporary, text);
    renameSync(temporary, path);
  }

  private filePath(key: string): string {
    if (!KEY_PATTERN.test(key)) throw new Error(`invalid workspace key: ${key}`);
    return key === "local" ? join(this.dir, "workspace.json") : join(this.dir, "workspaces", `${key}.json`);
  }

  /** The workspace file methods of the bound object, for the persistence controller. */
  readonly app: Backend = {
    LoadWorkspace: async () => this.readText("local"),
    SaveWorkspace: async (text: unknown) => this.writeText("local", String(text)),
    LoadWorkspaceFile: async (key: unknown) => this.readText(String(key)),
    SaveWorkspaceFile: async (key: unknown, text: unknown) => this.writeText(String(key), String(text)),
    DeleteWorkspaceFile: async (key: unknown) => {
      if (this.running) rmSync(this.filePath(String(key)), { force: true });
    },
  };

  readText(key: string): string {
    const path = this.filePath(key);
    return existsSync(path) ? readFileSync(path, "utf8") : "";
  }

  private writeText(key: string, text: string): void {
    this.write(this.filePath(key), text);
  }

  private saveItems(): void {
    this.write(join(this.dir, "local-storage.json"), JSON.stringify(Object.fromEntries(this.items)));
  }

  readonly storage: KeyValueStorage = {
    getItem: (key) => this.items.get(key) ?? null,
    setItem: (key, value) => {
      if (!this.running) return;
      this.items.set(key, String(value));
      this.saveItems();
    },
    removeItem: (key) => {
      if (!this.running) return;
      this.items.delete(key);
      this.saveItems();
    },
  };

  readonly keychain: TokenStore = {
    load: () => this.readJson("keychain.json")?.session ?? "",
    save: (token) => this.write(join(this.dir, "keychain.json"), JSON.stringify({ session: token })),
    remove: () => {
      if (this.running) rmSync(join(this.dir, "keychain.json"), { force: true });
    },
  };
}
