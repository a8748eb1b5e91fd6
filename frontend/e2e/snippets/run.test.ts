// Every snippet target whose toolchain is installed here, run for real against
// a loopback echo server: the request that arrives must be the prepared one
// (method, path and query, the headers the request sets, body). Run with
// scripts/test-snippets; the default test run leaves this file out because
// it starts compilers and interpreters.

import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultAuth, defaultBody, makeKeyValue, makeRequestDraft, type RequestDraft } from "../../src/request/model";
import type { VariableLike } from "../../src/request/prepare";
import { buildSnippetRequest, type SnippetRequest } from "../../src/snippets/request";
import { SNIPPET_TARGETS, generateSnippet, type SnippetOptions } from "../../src/snippets/targets";

// One run may compile (Java, C, Go); a busy two-core machine needs the slack.
const RUN_TIMEOUT_MS = 60_000;

// ---- the requests -------------------------------------------------------

interface RequestCase {
  name: string;
  draft: RequestDraft;
  /** The snippet's redirect and time-limit options, when the case is about them. */
  options?: SnippetOptions;
  /**
   * What must happen instead of one exchange: the redirect followed to its
   * target, the redirect response kept, or the program giving up on a server
   * that answers only after SLOW_ANSWER_MS.
   */
  outcome?: "followed" | "not followed" | "timed out";
}

const kv = makeKeyValue;
const BASE = "{{base}}";

const CASES: RequestCase[] = [
  {
    name: "GET with query",
    draft: makeRequestDraft({
      method: "GET",
      url: `${BASE}/v1/search`,
      params: [kv("q", "red shoes & socks"), kv("page", "2"), kv("path", "a/b?c=d"), kv("city", "Zürich")],
      headers: [kv("Accept", "application/json")],
    }),
  },
  {
    name: "JSON POST",
    draft: makeRequestDraft({
      method: "POST",
      url: `${BASE}/v1/items`,
      params: [kv("dry", "true")],
      headers: [kv("Accept", "application/json"), kv("X-Note", 'it\'s $5 #1 `x` "q"')],
      auth: { ...defaultAuth(), type: "bearer", bearerToken: "tok123" },
      body: {
        ...defaultBody(),
        type: "json",
        json: '{"name": "Grüße ✓", "quote": "a \\"b\\" \\\\ c\\nd", "tags": ["a", "b"], "price": 9.5, "meta": {"new": true, "ref": null}}',
      },
    }),
  },
  {
    name: "form-data",
    draft: makeRequestDraft({
      method: "POST",
      url: `${BASE}/upload`,
      headers: [kv("Content-Type", "multipart/form-data"), kv("X-Client", "vantory")],
      body: {
        ...defaultBody(),
        type: "form-data",
        formData: [
          kv("title", "Q3 report"),
          kv("note", 'a "b" $HOME'),
          kv("file", "@/etc/hostname"),
          kv("word", "naïve"),
        ],
      },
    }),
  },
  {
    name: "urlencoded",
    draft: makeRequestDraft({
      method: "POST",
      url: `${BASE}/login`,
      body: {
        ...defaultBody(),
        type: "urlencoded",
        urlencoded: [kv("user", "alice smith"), kv("pass", "p&ss=w0rd+%"), kv("city", "Zürich")],
      },
    }),
  },
  {
    name: "custom headers",
    draft: makeRequestDraft({
      method: "PUT",
      url: `${BASE}/notes/42`,
      headers: [
        kv("X-Trace-Id", "abc-123"),
        kv("X-Shell", "$(id) `id` $HOME 'single' \"double\" \\ #{x} %s ${y}"),
        kv("Content-Type", "text/plain; charset=utf-8"),
      ],
      body: { ...defaultBody(), type: "raw", raw: "first line\nsecond 'line' \"with\" $HOME #{x} `id` ünïcode" },
    }),
  },
  {
    name: "basic auth",
    draft: makeRequestDraft({
      method: "DELETE",
      url: `${BASE}/users/7`,
      auth: { ...defaultAuth(), type: "basic", basicUsername: "alice", basicPassword: "p@ss:wörd" },
    }),
  },
  {
    name: "HEAD",
    draft: makeRequestDraft({
      method: "HEAD",
      url: `${BASE}/files/report.pdf`,
      params: [kv("v", "3")],
      headers: [kv("X-Check", "yes")],
    }),
  },
  {
    name: "redirect followed",
    draft: makeRequestDraft({ method: "GET", url: `${BASE}/moved`, headers: [kv("X-Check", "yes")] }),
    outcome: "followed",
  },
  {
    name: "redirect not followed",
    draft: makeRequestDraft({ method: "GET", url: `${BASE}/moved` }),
    options: { followRedirects: false },
    outcome: "not followed",
  },
  {
    name: "time limit",
    draft: makeRequestDraft({ method: "GET", url: `${BASE}/slow` }),
    options: { timeoutMs: 1000 },
    outcome: "timed out",
  },
];

/** How long the server waits before answering ".../slow": far beyond the cases' time limit. */
const SLOW_ANSWER_MS = 20_000;

// ---- the echo server ----------------------------------------------------

interface Received {
  method: string;
  /** Path and query exactly as they arrived. */
  target: string;
  /** Every value of each header, by lower-case name. */
  headers: Map<string, string[]>;
  body: Buffer;
}

// Requests by their first path segment: each run gets its own, so runs can overlap.
const received = new Map<string, Received[]>();
let server: Server;
let port = 0;

function record(req: IncomingMessage, res: ServerResponse): void {
  const chunks: Buffer[] = [];
  req.on("data", (chunk: Buffer) => chunks.push(chunk));
  req.on("end", () => {
    const headers = new Map<string, string[]>();
    for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) {
      const name = req.rawHeaders[i].toLowerCase();
      headers.set(name, [...(headers.get(name) ?? []), req.rawHeaders[i + 1]]);
    }
    const target = req.url ?? "";
    const run = target.split("/")[1] ?? "";
    received.set(run, [
      ...(received.get(run) ?? []),
      { method: req.method ?? "", target, headers, body: Buffer.concat(chunks) },
    ]);
    if (target.endsWith("/moved")) {
      res.writeHead(302, { Location: `/${run}/landed`, "Content-Length": "0", Connection: "close" });
      res.end();
      return;
    }
    const answer = () => {
      res.writeHead(200, { "Content-Type": "application/json", Connection: "close" });
      res.end('{"ok":true}\n');
    };
    if (target.endsWith("/slow")) {
      const timer = setTimeout(answer, SLOW_ANSWER_MS);
      res.on("close", () => clearTimeout(timer));
    } else answer();
  });
}

beforeAll(async () => {
  server = createServer(record);
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  port = (server.address() as AddressInfo).port;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise<void>((resolve) => server.close(() => resolve()));
});

// ---- running a snippet ----------------------------------------------------

interface RunResult {
  code: number | null;
  output: string;
}

// Loopback must never go through a proxy the environment names.
function childEnv(extra: Record<string, string> = {}): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, NO_PROXY: "127.0.0.1,localhost", no_proxy: "127.0.0.1,localhost" };
  for (const name of ["http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"])
    delete env[name];
  return { ...env, ...extra };
}

/** Runs a command in its own process group so a timeout ends everything it started. */
function runCommand(command: string, args: string[], cwd: string, env: NodeJS.ProcessEnv): Promise<RunResult> {
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd, env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    let output = "";
    child.stdout.on("data", (chunk: Buffer) => (output += chunk.toString()));
    child.stderr.on("data", (chunk: Buffer) => (output += chunk.toString()));
    const timer = setTimeout(() => {
      output += `\n[killed after ${RUN_TIMEOUT_MS} ms]`;
      try {
        if (child.pid !== undefined) process.kill(-child.pid, "SIGKILL");
      } catch {
        // Already gone.
      }
    }, RUN_TIMEOUT_MS);
    child.on("error", (err) => {
      clearTimeout(timer);
      resolve({ code: null, output: `${output}\n${err.message}` });
    });
    child.on("close", (code) => {
      clearTimeout(timer);
      resolve({ code, output });
    });
  });
}

/**
 * Sends the raw message over a socket. The message has LF line ends: the head
 * goes out with CRLF, the body byte for byte (its Content-Length counts it so).
 */
function sendRaw(message: string): Promise<RunResult> {
  const split = message.indexOf("\n\n");
  const head = split < 0 ? message : message.slice(0, split);
  const body = split < 0 ? "" : message.slice(split + 2);
  const bytes = Buffer.concat([Buffer.from(`${head.split("\n").join("\r\n")}\r\n\r\n`), Buffer.from(body)]);
  return new Promise((resolve) => {
    let output = "";
    // Ending our side after the message, as `nc -N` does, makes a short body fail fast.
    const socket = connect(port, "127.0.0.1", () => socket.end(bytes));
    socket.setTimeout(RUN_TIMEOUT_MS, () => socket.destroy(new Error("timed out")));
    socket.on("data", (chunk: Buffer) => (output += chunk.toString()));
    socket.on("error", (err) => resolve({ code: null, output: `${output}\n${err.message}` }));
    socket.on("close", () => resolve({ code: output.startsWith("HTTP/1.1 200") ? 0 : 1, output }));
  });
}

function commandExists(name: string): boolean {
  return spawnSync("sh", ["-c", `command -v ${name}`], { stdio: "ignore" }).status === 0;
}

function succeeds(command: string, args: string[]): boolean {
  return spawnSync(command, args, { stdio: "ignore", timeout: 30_000 }).status === 0;
}

interface Runner {
  /** Why the target cannot run here, or null when it can. */
  missing: () => string | null;
  run: (code: string, dir: string) => Promise<RunResult>;
}

function script(file: string, command: string, args: string[], env: Record<string, string> = {}) {
  return (code: string, dir: string) => {
    writeFileSync(join(dir, file), code);
    return runCommand(command, args, dir, childEnv(env));
  };
}

function needs(...commands: string[]): () => string | null {
  return () => {
    const absent = commands.filter((c) => !commandExists(c));
    return absent.length === 0 ? null : `${absent.join(", ")} not installed`;
  };
}

function outside(reason: string): Runner {
  return { missing: () => reason, run: async () => ({ code: null, output: reason }) };
}

const JSDOM_MODULE = join(process.cwd(), "node_modules", "jsdom", "lib", "api.js");

const JQUERY_SCRIPT = join(process.cwd(), "node_modules", "jquery", "dist", "jquery.js");

/** Runs the snippet in a jsdom page of the URL's origin, after the page's own scripts (jQuery). */
function runInPage(code: string, dir: string, pageScripts: string[] = []): Promise<RunResult> {
  const opened = /^(?:xhr\.open\("[^"]*", |\s*url: )(".*?")(?:\);|,)$/m.exec(code);
  const origin = opened ? new URL(JSON.parse(opened[1]) as string).origin : "http://localhost";
  writeFileSync(join(dir, "snippet.js"), code);
  writeFileSync(
    join(dir, "page.cjs"),
    [
      `const { JSDOM } = require(${JSON.stringify(JSDOM_MODULE)});`,
      `const dom = new JSDOM("", { url: ${JSON.stringify(`${origin}/`)}, runScripts: "outside-only" });`,
      `for (const file of ${JSON.stringify(pageScripts)}) dom.window.eval(require("node:fs").readFileSync(file, "utf8"));`,
      'dom.window.eval(require("node:fs").readFileSync(__dirname + "/snippet.js", "utf8"));',
      "",
    ].join("\n"),
  );
  return runCommand(process.execPath, ["page.cjs"], dir, childEnv({}));
}

const DEBIAN_AXIOS = "/usr/share/nodejs/axios";
// Debian's clj-http and what it loads, from /usr/share/java.
const CLJ_HTTP_JARS = [
  "clj-http",
  "slingshot",
  "potemkin",
  "clj-tuple",
  "riddley",
  "httpclient",
  "httpcore",
  "httpmime",
  "commons-codec",
  "commons-io",
  "commons-logging",
].map((name) => `/usr/share/java/${name}.jar`);
const GUZZLE_AUTOLOAD = "/usr/share/php/GuzzleHttp/autoload.php";

const RUNNERS: Record<string, Runner> = {
  curl: { missing: needs("curl"), run: script("snippet.sh", "bash", ["snippet.sh"]) },
  http: { missing: () => null, run: (code) => sendRaw(code) },
  wget: { missing: needs("wget"), run: script("snippet.sh", "bash", ["snippet.sh"]) },
  // HTTPie reads a body from stdin whenever stdin is not a terminal; people
  // run it in one, so it gets a pseudo-terminal here.
  httpie: {
    missing: needs("http", "script"),
    run: script("snippet.sh", "script", ["-qec", "bash snippet.sh", "/dev/null"]),
  },
  powershell: {
    missing: needs("pwsh"),
    run: script("snippet.ps1", "pwsh", ["-NoLogo", "-NoProfile", "-NonInteractive", "-File", "snippet.ps1"]),
  },
  "js-fetch": { missing: () => null, run: script("snippet.mjs", process.execPath, ["snippet.mjs"]) },
  // Debian's node-axios lives in /usr/share/nodejs beside its dependencies;
  // an ES module import finds it through a node_modules link that keeps its path.
  "js-axios": {
    missing: () => (existsSync(DEBIAN_AXIOS) ? null : "axios not installed (Debian package node-axios)"),
    run: (code, dir) => {
      symlinkSync("/usr/share/nodejs", join(dir, "node_modules"));
      return script("snippet.mjs", process.execPath, ["--preserve-symlinks", "snippet.mjs"])(code, dir);
    },
  },
  "node-http": { missing: () => null, run: script("snippet.mjs", process.execPath, ["snippet.mjs"]) },
  // The browser's XMLHttpRequest as jsdom implements it, on a page of the
  // server's own origin (as the snippet would run in a page of the API's site).
  "js-xhr": { missing: () => null, run: (code, dir) => runInPage(code, dir) },
  "js-jquery": { missing: () => null, run: (code, dir) => runInPage(code, dir, [JQUERY_SCRIPT]) },
  "perl-lwp": {
    missing: () =>
      succeeds("perl", ["-MLWP::UserAgent", "-e1"]) ? null : "perl with LWP not installed (Debian package libwww-perl)",
    run: script("snippet.pl", "perl", ["snippet.pl"]),
  },
  "python-requests": {
    missing: () => (succeeds("python3", ["-c", "import requests"]) ? null : "python3 with requests not installed"),
    run: script("snippet.py", "python3", ["snippet.py"]),
  },
  "python-http": { missing: needs("python3"), run: script("snippet.py", "python3", ["snippet.py"]) },
  go: { missing: needs("go"), run: script("snippet.go", "go", ["run", "snippet.go"]) },
  "php-curl": {
    missing: () =>
      succeeds("php", ["-r", "exit(function_exists('curl_init') ? 0 : 1);"])
        ? null
        : "php with the curl extension not installed",
    run: script("snippet.php", "php", ["snippet.php"]),
  },
  "php-guzzle": {
    missing: () =>
      !commandExists("php")
        ? "php not installed"
        : existsSync(GUZZLE_AUTOLOAD)
          ? null
          : "Guzzle not installed (Debian package php-guzzlehttp-guzzle)",
    run: (code, dir) => {
      mkdirSync(join(dir, "vendor"));
      writeFileSync(join(dir, "vendor", "autoload.php"), `<?php\nrequire '${GUZZLE_AUTOLOAD}';\n`);
      return script("snippet.php", "php", ["snippet.php"])(code, dir);
    },
  },
  "csharp-httpclient": outside("needs the .NET 8 SDK (outside Debian)"),
  "csharp-restsharp": outside("needs the .NET 8 SDK and RestSharp from NuGet (outside Debian)"),
  "c-libcurl": {
    missing: () =>
      !commandExists("gcc")
        ? "gcc not installed"
        : succeeds("sh", ["-c", "echo '#include <curl/curl.h>' | gcc -E -x c - >/dev/null"])
          ? null
          : "libcurl headers not installed (libcurl4-openssl-dev)",
    run: script("snippet.c", "sh", ["-c", "gcc snippet.c -o snippet -lcurl && ./snippet"]),
  },
  "dart-http": outside("needs the Dart SDK and the pub package http (outside Debian)"),
  "dart-dio": outside("needs the Dart SDK and the pub package dio (outside Debian)"),
  "java-httpclient": { missing: needs("java"), run: script("Main.java", "java", ["Main.java"]) },
  "java-okhttp": outside("needs OkHttp 4 jars from Maven Central (Debian has only 3.x)"),
  "kotlin-okhttp": outside("needs a current kotlinc and OkHttp 4 jars from Maven Central"),
  // On Linux URLSession lives in FoundationNetworking.
  swift: {
    missing: needs("swift"),
    run: (code, dir) =>
      script("snippet.swift", "swift", ["snippet.swift"])(
        code.replace(/^import Foundation$/m, "import Foundation\nimport FoundationNetworking"),
        dir,
      ),
  },
  ruby: { missing: needs("ruby"), run: script("snippet.rb", "ruby", ["snippet.rb"]) },
  rust: outside("needs the crates reqwest and tokio from crates.io"),
  "objc-nsurlsession": outside(
    "needs Apple's Foundation or a GNUstep built with blocks and libcurl (Debian's has neither)",
  ),
  "r-httr": {
    missing: () =>
      succeeds("Rscript", ["-e", "library(httr)"]) ? null : "R with httr not installed (Debian package r-cran-httr)",
    run: script("snippet.R", "Rscript", ["snippet.R"]),
  },
  "elixir-httpoison": outside("needs HTTPoison from hex.pm (outside Debian)"),
  "clojure-clj-http": {
    missing: () =>
      commandExists("clojure") && existsSync(CLJ_HTTP_JARS[0])
        ? null
        : "clojure with clj-http not installed (Debian packages clojure, libclj-http-clojure)",
    run: script("snippet.clj", "clojure", ["-cp", CLJ_HTTP_JARS.join(":"), "snippet.clj"]),
  },
  "ocaml-cohttp": outside("Debian's OCaml with cohttp-lwt-unix takes about 800 MB; the golden files pin the code"),
  "kotlin-ktor": outside("needs a current kotlinc and Ktor from Maven Central"),
};

function axiosVersion(): [number, number] {
  try {
    const version = (JSON.parse(readFileSync(join(DEBIAN_AXIOS, "package.json"), "utf8")) as { version?: string })
      .version;
    const [major, minor] = (version ?? "0.0").split(".").map(Number);
    return [major, minor];
  } catch {
    return [0, 0];
  }
}

/** Requests a target cannot send here, with the reason: by design, or an installed library too old. */
function notSupported(id: string, caseName: string): string | undefined {
  if (id === "wget" && caseName === "form-data") return "wget cannot send multipart/form-data (the snippet says so)";
  if (id === "http" && ["redirect followed", "redirect not followed", "time limit"].includes(caseName))
    return "a raw message is sent once, as it is";
  if ((id === "js-xhr" || id === "js-jquery") && caseName === "redirect not followed")
    return "browsers always follow redirects (the snippet says so)";
  if (id === "clojure-clj-http" && ["redirect not followed", "time limit"].includes(caseName))
    return "Debian's clj-http 2.3 predates the 3.x redirect and time-out options the snippet writes";
  if (id === "js-axios" && caseName === "form-data") {
    const [major, minor] = axiosVersion();
    // Node's built-in FormData is accepted from axios 1.3 on; bookworm ships 1.2.1.
    if (major < 1 || (major === 1 && minor < 3))
      return `installed axios ${major}.${minor} predates FormData support (1.3)`;
  }
  return undefined;
}

/**
 * Generator defects this run has found and that are not mended yet: these
 * runs must fail. When one passes, the defect is mended: drop its entry.
 */
// Targets that still send a request wrongly, by target and request; each must fail until mended.
const KNOWN_DEFECTS: Record<string, Record<string, string>> = {};

// ---- what must arrive -----------------------------------------------------

/** Multipart fields in order; tolerant of LF line ends, which the raw message uses. */
function multipartFields(body: string, contentType: string): [string, string][] {
  const boundary = /boundary="?([^";]+)"?/i.exec(contentType)?.[1];
  if (boundary === undefined) throw new Error(`no boundary in ${JSON.stringify(contentType)}`);
  const fields: [string, string][] = [];
  const parts = body.split(`--${boundary}`);
  for (const part of parts.slice(1, -1)) {
    const match = /^\r?\n([\s\S]*?)\r?\n\r?\n([\s\S]*?)\r?\n$/.exec(part);
    if (match === null) throw new Error(`unreadable part ${JSON.stringify(part)}`);
    const name = /content-disposition:[^\n]*?\bname="([^"]*)"/i.exec(match[1])?.[1];
    if (name === undefined) throw new Error(`part without a name ${JSON.stringify(part)}`);
    fields.push([name, match[2]]);
  }
  if (parts.length < 2 || !/^--\r?\n?$/.test(parts[parts.length - 1])) {
    throw new Error(`multipart body does not end with the closing boundary: ${JSON.stringify(body)}`);
  }
  return fields;
}

function checkReceived(expected: SnippetRequest, origin: string, got: Received): void {
  expect(got.method, "method").toBe(expected.method);
  expect(got.target, "path and query").toBe(expected.url.slice(origin.length));

  const isForm = expected.formFields !== null;
  for (const header of expected.headers) {
    const name = header.key.toLowerCase();
    if (isForm && name === "content-type") continue;
    expect(got.headers.get(name), `header ${header.key}`).toEqual([header.value]);
  }

  const body = got.body.toString("utf8");
  if (expected.formFields !== null) {
    const contentType = got.headers.get("content-type") ?? [];
    expect(contentType, "Content-Type").toHaveLength(1);
    expect(contentType[0], "Content-Type").toMatch(/^multipart\/form-data;/);
    expect(multipartFields(body, contentType[0]), "form fields").toEqual(
      expected.formFields.map((f) => [f.key, f.value]),
    );
  } else if (expected.hasJson) {
    expect(JSON.parse(body), "JSON body").toEqual(expected.json);
  } else {
    expect(body, "body").toBe(expected.body ?? "");
  }
}

// ---- the table ------------------------------------------------------------

let runCount = 0;

const plan = SNIPPET_TARGETS.map((target) => {
  const runner = RUNNERS[target.id];
  return { id: target.id, runner, skip: runner ? runner.missing() : "no runner for this target" };
});

console.log(
  [
    `snippet targets run: ${plan
      .filter((p) => p.skip === null)
      .map((p) => p.id)
      .join(", ")}`,
    ...plan.filter((p) => p.skip !== null).map((p) => `skipped ${p.id}: ${p.skip}`),
  ].join("\n"),
);

describe.concurrent.each(plan.map((p) => [p.skip === null ? p.id : `${p.id} (skipped: ${p.skip})`, p] as const))(
  "%s",
  (_title, { id, runner, skip }) => {
    for (const testCase of CASES) {
      const unsupported = skip === null ? notSupported(id, testCase.name) : undefined;
      const defect = KNOWN_DEFECTS[id]?.[testCase.name];
      const title = unsupported
        ? `${testCase.name} (skipped: ${unsupported})`
        : defect
          ? `${testCase.name} (known defect, must fail: ${defect})`
          : testCase.name;
      const skipped = skip !== null || unsupported !== undefined;
      const run = async () => {
        const runId = `run${++runCount}`;
        const origin = `http://127.0.0.1:${port}`;
        const variables: VariableLike[] = [{ key: "base", value: `${origin}/${runId}` }];
        const snippet = generateSnippet(id, testCase.draft, { ...testCase.options, variables });
        expect(snippet.error).toBeNull();
        const expected = buildSnippetRequest(testCase.draft, variables);

        const dir = mkdtempSync(join(tmpdir(), `vantory-snippet-${id}-`));
        try {
          const result = await runner.run(snippet.code, dir);
          const context = `${id} / ${testCase.name}\n--- snippet ---\n${snippet.code}\n--- output ---\n${result.output}`;
          const requests = received.get(runId) ?? [];
          const targets = requests.map((r) => r.target);
          switch (testCase.outcome) {
            case "followed":
              expect(result.code, context).toBe(0);
              expect(targets, context).toEqual([`/${runId}/moved`, `/${runId}/landed`]);
              expect(requests[1].method, context).toBe("GET");
              expect(requests[1].headers.get("x-check"), context).toEqual(["yes"]);
              break;
            case "not followed":
              // Some libraries report the redirect as a failure; either way it is the answer.
              expect(targets, context).toEqual([`/${runId}/moved`]);
              break;
            case "timed out":
              expect(targets, context).toEqual([`/${runId}/slow`]);
              expect(result.output, context).not.toContain('{"ok":true}');
              expect(result.output, context).not.toContain("[killed after");
              break;
            default:
              expect(result.code, context).toBe(0);
              expect(requests, context).toHaveLength(1);
              checkReceived(expected, origin, requests[0]);
          }
        } finally {
          rmSync(dir, { recursive: true, force: true });
        }
      };
      if (defect !== undefined && !skipped) it.fails(title, run);
      else it.skipIf(skipped)(title, run);
    }
  },
);
