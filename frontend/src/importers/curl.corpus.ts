// Real-world cURL commands imported and compared with what curl itself sends.
// The commands come from the examples of curl's own manual and from the
// markdown files of the installed npm packages. Each one is sent by the real
// curl to a local echo server (every host and port is pointed at it with
// --connect-to; https goes to a TLS twin with a throw-away certificate), and
// the request that arrives must be the one the importer makes of the
// command: method, URL, headers and body. Prints the counts and every
// mismatch. Run with scripts/curl-corpus (also part of the corpus run).

import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";
import { afterAll, beforeAll, expect, it } from "vitest";
import { makeRequestDraft } from "../request/model";
import { prepareRequest, type PreparedRequest } from "../request/prepare";
import { applyCurlRequest, parseCurlCommand } from "./curl";

// ---- collecting the commands -------------------------------------------------

interface Command {
  source: string;
  text: string;
}

const MANUAL = "/usr/share/man/man1/curl.1.gz";
const PACKAGE_DIRS = [join(process.cwd(), "node_modules"), "/usr/lib/node_modules", "/usr/share/nodejs"];

/** The manual's examples: the lines starting with " curl " between .nf and .fi. */
function manualCommands(): Command[] {
  if (!existsSync(MANUAL)) return [];
  const text = gunzipSync(readFileSync(MANUAL)).toString("utf8");
  return text
    .split("\n")
    .filter((line) => line.startsWith(" curl "))
    .map((line) => ({
      source: "curl manual",
      // roff escapes: \- is a hyphen, \\ a backslash, \(aq an apostrophe, \& nothing.
      text: line
        .trim()
        .replace(/\\-/g, "-")
        .replace(/\\\(aq/g, "'")
        .replace(/\\&/g, "")
        .replace(/\\\\/g, "\\"),
    }));
}

function markdownFiles(dir: string, depth = 0): string[] {
  if (depth > 6 || !existsSync(dir)) return [];
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory() && !entry.isSymbolicLink()) out.push(...markdownFiles(path, depth + 1));
    else if (entry.isFile() && /\.md$/i.test(entry.name) && statSync(path).size < 2_000_000) out.push(path);
  }
  return out;
}

/** Lines that start a curl command (after an optional prompt), with their backslash continuations. */
function markdownCommands(): Command[] {
  const commands: Command[] = [];
  for (const file of PACKAGE_DIRS.flatMap((dir) => markdownFiles(dir)).sort()) {
    const lines = readFileSync(file, "utf8").split("\n");
    for (let i = 0; i < lines.length; i++) {
      const start = /^\s*(?:\$\s+)?(curl\s.*)$/.exec(lines[i]);
      if (start === null) continue;
      let text = start[1];
      while (text.endsWith("\\") && i + 1 < lines.length) text = `${text.slice(0, -1)} ${lines[++i].trim()}`;
      commands.push({ source: file, text: text.trim() });
    }
  }
  return commands;
}

// ---- which commands can be compared ---------------------------------------------

/**
 * Why a command is left out, or null. Only commands a shell would hand to
 * curl unchanged are run: nothing outside quotes that a shell acts on
 * (pipes, redirections, lists, expansions), one http(s) URL.
 */
function leftOut(text: string): string | null {
  let quote: string | null = null;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quote === "'") {
      if (ch === "'") quote = null;
      continue;
    }
    if (ch === "\\") {
      i++;
      continue;
    }
    if (quote === '"') {
      if (ch === '"') quote = null;
      else if (ch === "$" || ch === "`") return "shell expansion";
      continue;
    }
    if (ch === "'" || ch === '"') quote = ch;
    else if ("|&;<>()`$*?[]{}~#".includes(ch)) return "shell syntax";
  }
  if (quote !== null) return "unbalanced quotes";
  const urls = text.match(/[a-z][a-z0-9+.-]*:\/\/[^\s'"]+/gi) ?? [];
  if (urls.length === 0) return "no URL";
  if (!urls.every((url) => /^https?:\/\//i.test(url))) return "not HTTP";
  if (urls.length > 1) return "several URLs";
  return null;
}

// ---- the echo servers -------------------------------------------------------

interface Received {
  method: string;
  target: string;
  secure: boolean;
  headers: [string, string][];
  body: Buffer;
}

let received: Received[] = [];
const servers: Server[] = [];
let plainPort = 0;
let tlsPort = 0;
let certDir = "";

function recorder(secure: boolean) {
  return (req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      const headers: [string, string][] = [];
      for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      received.push({ method: req.method ?? "", target: req.url ?? "", secure, headers, body: Buffer.concat(chunks) });
      res.writeHead(200, { "Content-Type": "text/plain", Connection: "close" });
      res.end("ok\n");
    });
  };
}

async function listen(server: Server): Promise<number> {
  servers.push(server);
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return (server.address() as AddressInfo).port;
}

beforeAll(async () => {
  certDir = mkdtempSync(join(tmpdir(), "vantory-curl-corpus-"));
  const made = spawnSync("openssl", [
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-subj",
    "/CN=localhost",
    "-days",
    "1",
    "-keyout",
    join(certDir, "key.pem"),
    "-out",
    join(certDir, "cert.pem"),
  ]);
  if (made.status !== 0) throw new Error(`openssl: ${made.stderr.toString()}`);
  plainPort = await listen(createHttpServer(recorder(false)));
  tlsPort = await listen(
    createHttpsServer(
      { key: readFileSync(join(certDir, "key.pem")), cert: readFileSync(join(certDir, "cert.pem")) },
      recorder(true),
    ),
  );
});

afterAll(async () => {
  for (const server of servers) {
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }
  rmSync(certDir, { recursive: true, force: true });
});

// ---- running curl -------------------------------------------------------------

/** The shell's words of a command checked by `leftOut`: quote removal only, nothing runs. */
function shellWords(text: string): string[] | null {
  const done = spawnSync("bash", ["-c", `printf '%s\\0' ${text.replace(/^curl\s+/, "")}`], { timeout: 10_000 });
  if (done.status !== 0) return null;
  const words = done.stdout.toString("utf8").split("\0");
  words.pop();
  return words;
}

const SANDBOX = existsSync("/usr/bin/bwrap");

/**
 * Runs curl with the command's words, every connection going to the echo
 * servers. Inside a sandbox whose file system is read-only but for a
 * scratch folder, as the manual's examples write files of their own.
 */
function runCurl(words: string[], secure: boolean): Promise<number | null> {
  const dir = mkdtempSync(join(tmpdir(), "vantory-curl-run-"));
  const ours = [
    "--connect-to",
    `::127.0.0.1:${secure ? tlsPort : plainPort}`,
    "--insecure",
    "--noproxy",
    "*",
    "--max-time",
    "10",
    "--silent",
    "--output",
    "/dev/null",
  ];
  const sandbox = ["--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"];
  const [command, args] = SANDBOX
    ? ["bwrap", [...sandbox, "--bind", dir, dir, "--chdir", dir, "--die-with-parent", "curl", ...ours, ...words]]
    : ["curl", [...ours, ...words]];
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd: dir, stdio: "ignore", timeout: 20_000, env: { PATH: process.env.PATH } });
    child.on("error", () => resolve(null));
    child.on("close", (code) => {
      rmSync(dir, { recursive: true, force: true });
      resolve(code);
    });
  });
}

// ---- comparing ----------------------------------------------------------------

// Headers curl adds on its own; the importer leaves them to the sending side.
const CURL_OWN = new Set(["host", "content-length", "expect", "connection", "accept-encoding", "te"]);

/** The same JSON value, when both texts are JSON: the importer lays a JSON body out for the editor. */
function sameJson(a: string, b: string): boolean {
  try {
    return JSON.stringify(JSON.parse(a)) === JSON.stringify(JSON.parse(b));
  } catch {
    return false;
  }
}

function multipartFields(body: string, contentType: string): [string, string][] | null {
  const boundary = /boundary="?([^";]+)"?/i.exec(contentType)?.[1];
  if (boundary === undefined) return null;
  const fields: [string, string][] = [];
  for (const part of body.split(`--${boundary}`).slice(1, -1)) {
    const match = /^\r\n([\s\S]*?)\r\n\r\n([\s\S]*?)\r\n$/.exec(part);
    const name = match ? /\bname="([^"]*)"/i.exec(match[1])?.[1] : undefined;
    if (match === null || name === undefined) return null;
    fields.push([name, match[2]]);
  }
  return fields;
}

/** What differs between the request curl sent and the importer's, one line each; empty when they agree. */
function differences(ours: PreparedRequest, got: Received): string[] {
  const out: string[] = [];
  if (ours.method !== got.method) out.push(`method ${ours.method} instead of ${got.method}`);
  const host = got.headers.find(([name]) => name.toLowerCase() === "host")?.[1] ?? "";
  const theirs = `${got.secure ? "https" : "http"}://${host}${got.target}`;
  let oursUrl = ours.url;
  try {
    oursUrl = new URL(ours.url).href;
  } catch {
    // Compared as written.
  }
  if (oursUrl !== new URL(theirs).href) out.push(`URL ${oursUrl} instead of ${theirs}`);

  const sent = got.headers.filter(([name]) => !CURL_OWN.has(name.toLowerCase()));
  const ourHeaders = ours.headers.map((h) => [h.key.toLowerCase(), h.value] as const);
  const contentType = got.headers.find(([name]) => name.toLowerCase() === "content-type")?.[1] ?? "";
  for (const [name, value] of sent) {
    const key = name.toLowerCase();
    // curl's own Accept and User-Agent, where the command sets none.
    if (key === "accept" && value === "*/*" && !ourHeaders.some(([k]) => k === "accept")) continue;
    if (key === "user-agent" && value.startsWith("curl/") && !ourHeaders.some(([k]) => k === key)) continue;
    // The form's own type with curl's boundary, and curl's default type for -d, are the body's business.
    if (key === "content-type" && (ours.formFields !== null || value === "application/x-www-form-urlencoded")) continue;
    if (!ourHeaders.some(([k, v]) => k === key && v === value)) out.push(`header ${name}: ${value} not imported`);
  }
  for (const [key, value] of ourHeaders) {
    if (!sent.some(([name, v]) => name.toLowerCase() === key && v === value))
      out.push(`header ${key}: ${value} not sent by curl`);
  }

  const body = got.body.toString("utf8");
  if (ours.formFields !== null) {
    const fields = multipartFields(body, contentType);
    const wanted = ours.formFields.map((f) => [f.key, f.value]);
    if (JSON.stringify(fields) !== JSON.stringify(wanted)) {
      out.push(`form ${JSON.stringify(wanted)} instead of ${JSON.stringify(fields)}`);
    }
  } else if ((ours.body ?? "") !== body && !sameJson(ours.body ?? "", body)) {
    out.push(`body ${JSON.stringify(ours.body ?? "")} instead of ${JSON.stringify(body)}`);
  }
  return out;
}

// ---- the run --------------------------------------------------------------------

/**
 * Commands whose import differs from curl for a reason that is not a fault of
 * the importer, by command text: what a request in the app cannot hold.
 */
const EXPECTED: Record<string, string> = {
  "curl --anyauth --user me:pwd https://example.com":
    "curl asks the server for its scheme first; the import sends Basic, which a Basic challenge gets",
  'curl --aws-sigv4 "aws:amz:east-2:es" --user "key:secret" https://example.com':
    "imported as AWS Signature v4; the backend signs as it sends, at its own time",
  "curl --ntlm -u user:password https://example.com": "NTLM is not an authorisation the app has (the import warns)",
  'curl --request-target "*" -X OPTIONS https://example.com': "a request target other than the URL's path",
  "curl --url-query =encodethis http://example.net/foo": 'a query part without "=" becomes a row, written "name="',
  'curl -z "Wed 01 Sep 2021 12:18:00" https://example.com':
    "a time condition: curl writes the date in HTTP form, or takes it from a local file",
  'curl -z "-Wed 01 Sep 2021 12:18:00" https://example.com':
    "a time condition: curl writes the date in HTTP form, or takes it from a local file",
};

it("imports real-world cURL commands as curl sends them", async () => {
  const all = [...manualCommands(), ...markdownCommands()];
  const seen = new Set<string>();
  const commands = all.filter((c) => !seen.has(c.text) && seen.add(c.text));
  const reasons = new Map<string, number>();
  const skip = (reason: string) => reasons.set(reason, (reasons.get(reason) ?? 0) + 1);
  const mismatches: string[] = [];
  let compared = 0;
  let matched = 0;
  let listed = 0;

  for (const command of commands) {
    const why = leftOut(command.text);
    if (why !== null) {
      skip(why);
      continue;
    }
    const words = shellWords(command.text);
    if (words === null) {
      skip("the shell rejects it");
      continue;
    }
    const secure = /https:\/\//i.test(command.text);
    received = [];
    const code = await runCurl(words, secure);
    if (received.length !== 1) {
      skip(received.length === 0 ? `curl sent nothing (exit ${code})` : "curl sent several requests");
      continue;
    }
    compared += 1;
    const parsed = parseCurlCommand(command.text);
    const problems = parsed.ok
      ? differences(prepareRequest(applyCurlRequest(makeRequestDraft(), parsed.value.request), []), received[0])
      : [`not imported: ${parsed.error}`];
    if (problems.length === 0) matched += 1;
    else if (EXPECTED[command.text] !== undefined) listed += 1;
    else mismatches.push(`${command.text}\n    (${command.source})\n    ${problems.join("\n    ")}`);
  }

  const fromPackages = commands.filter((c) => c.source !== "curl manual").length;
  const left = [...reasons].map(([reason, count]) => `${count} ${reason}`).join(", ");
  console.log(
    `curl-corpus: ${commands.length} commands (${fromPackages} from npm packages), ${compared} sent by curl and compared; left out: ${left}`,
  );
  console.log(`curl-corpus: ${listed} differ for the reasons listed in EXPECTED`);
  if (mismatches.length > 0) console.log(`curl-corpus mismatches:\n${mismatches.join("\n")}`);
  console.log(`${matched} matched, ${mismatches.length} mismatched`);
  expect(compared).toBeGreaterThan(0);
  expect(mismatches).toEqual([]);
});
