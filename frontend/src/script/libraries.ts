// The libraries scripts may `require`, loaded on first use. Each one is its own
// chunk of the script worker's bundle, imported only when a script names it, so
// a script that needs none starts without paying for them. `require` itself is
// synchronous, so the sandbox reads the script first, loads what it names, and
// only then runs it.

import * as chai from "chai";

type Loader = () => Promise<unknown>;

/** `default` of a CommonJS module seen through an ES import, else the namespace itself. */
function moduleValue(namespace: unknown): unknown {
  const record = namespace as { default?: unknown };
  return record && record.default !== undefined ? record.default : namespace;
}

async function loadAjv(): Promise<unknown> {
  const Ajv = moduleValue(await import("ajv")) as new (options?: object) => object;
  // Collections carry draft-04 schemas and loose keywords; validate data, not the schema's dialect.
  class ScriptAjv extends Ajv {
    constructor(options: object = {}) {
      super({ strict: false, validateSchema: false, allErrors: true, ...options });
    }
  }
  return ScriptAjv;
}

async function loadUuid(): Promise<unknown> {
  const uuid = await import("uuid");
  // The module scripts know is callable itself (a v4 id) and carries the versions as members.
  return Object.assign((...args: unknown[]) => (uuid.v4 as (...a: unknown[]) => string)(...args), { ...uuid });
}

async function loadCsvSync(): Promise<unknown> {
  const { parse } = await import("csv-parse/browser/esm/sync");
  return parse;
}

async function loadCsv(): Promise<unknown> {
  const { parse } = await import("csv-parse/browser/esm/sync");
  // The callback form: parse(input, [options], callback).
  const callbackParse = (input: unknown, options?: unknown, callback?: unknown) => {
    const done = (typeof options === "function" ? options : callback) as
      ((error: unknown, records?: unknown) => void) | undefined;
    const settings = typeof options === "object" && options !== null ? options : {};
    let records: unknown;
    try {
      records = parse(String(input), settings);
    } catch (error) {
      setTimeout(() => done?.(error), 0);
      return;
    }
    setTimeout(() => done?.(null, records), 0);
  };
  return Object.assign(callbackParse, { parse: callbackParse });
}

const LOADERS: Readonly<Record<string, Loader>> = {
  lodash: async () => moduleValue(await import("lodash")),
  "crypto-js": async () => moduleValue(await import("crypto-js")),
  moment: async () => moduleValue(await import("moment")),
  uuid: loadUuid,
  ajv: loadAjv,
  xml2js: async () => moduleValue(await import("xml2js")),
  cheerio: async () => await import("cheerio"),
  "csv-parse": loadCsv,
  "csv-parse/sync": loadCsvSync,
  "csv-parse/lib/sync": loadCsvSync,
  tv4: async () => moduleValue(await import("tv4")),
};

/** Names `require` accepts besides "chai". */
export const LIBRARY_NAMES: readonly string[] = Object.keys(LOADERS);

/** Globals of older scripts that stand for a library, and the library each needs. */
export const LIBRARY_GLOBALS: Readonly<Record<string, string>> = {
  _: "lodash",
  CryptoJS: "crypto-js",
  cheerio: "cheerio",
  tv4: "tv4",
  xml2Json: "xml2js",
};

const REQUIRE_CALL = /\brequire\s*\(\s*(["'`])([^"'`]+)\1\s*\)/g;
const GLOBAL_USE = /(?<![\w$.])(_|CryptoJS|cheerio|tv4|xml2Json)(?![\w$])/g;
const SCHEMA_CHECK = /\bjsonSchema\s*\(/;

/** The libraries a script names: in `require("…")` calls, through a legacy global, or by a schema check. */
export function librariesUsedBy(code: string): string[] {
  const names = new Set<string>();
  for (const match of code.matchAll(REQUIRE_CALL)) if (match[2] in LOADERS) names.add(match[2]);
  for (const match of code.matchAll(GLOBAL_USE)) names.add(LIBRARY_GLOBALS[match[1]]);
  if (SCHEMA_CHECK.test(code)) names.add("ajv");
  return [...names];
}

/** The libraries of one script run: loaded up front, then handed out synchronously. */
export class LibrarySet {
  readonly #loaded = new Map<string, unknown>();

  /** Loads the named libraries; a failure names the library and the cause. */
  async load(names: readonly string[]): Promise<void> {
    await Promise.all(
      names.map(async (name) => {
        if (this.#loaded.has(name)) return;
        const loader = LOADERS[name];
        if (!loader) return;
        try {
          this.#loaded.set(name, await loader());
        } catch (error) {
          const cause = error instanceof Error ? error.message : String(error);
          throw new Error(`could not load ${name}: ${cause}`, { cause: error });
        }
      }),
    );
  }

  /** A loaded library, or undefined. */
  get(name: string): unknown {
    return this.#loaded.get(name);
  }

  /** The script's `require`. */
  require(name: unknown): unknown {
    const key = typeof name === "string" ? name : String(name);
    if (key === "chai") return chai;
    if (this.#loaded.has(key)) return this.#loaded.get(key);
    if (key in LOADERS) throw new Error(`require('${key}') needs the module name written as text in the script`);
    throw new Error(`require('${key}') is not supported`);
  }
}
