// Browser end-to-end support: the built UI (frontend/dist) served on loopback,
// a CORS-enabled API server for requests, and headless Debian Chromium driven
// by playwright-core. Each launch gets a fresh profile.
import { mkdtempSync, readFileSync, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";

const DIST = resolve(process.env.VANTORY_DIST ?? "dist");
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
  ".png": "image/png",
};

function listen(server) {
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(`http://127.0.0.1:${server.address().port}`)));
}

/** Serves frontend/dist; unknown paths are 404 like the desktop app. */
export async function serveUi() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const rel = path === "/" ? "/index.html" : path;
    const file = normalize(join(DIST, rel));
    if (!file.startsWith(DIST) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end("not found");
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  const url = await listen(server);
  return { url, close: () => server.close() };
}

/**
 * A CORS-enabled API for requests sent from the page. Routes:
 *   /echo   -> JSON of method, path, query, headers, body
 *   /slow   -> answers after ?ms= milliseconds (default 3000)
 *   /status/<code>, /json?bytes=N (a JSON body of about N bytes), /html, /png
 */
export async function serveApi() {
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
    "base64",
  );
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const cors = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Allow-Headers": "*",
      "Access-Control-Allow-Methods": "*",
      "Access-Control-Expose-Headers": "*",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors).end();
      return;
    }
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      const send = (status, type, data, extra = {}) =>
        res.writeHead(status, { ...cors, "Content-Type": type, ...extra }).end(data);
      if (url.pathname === "/echo") {
        send(
          200,
          "application/json",
          JSON.stringify({
            method: req.method,
            path: url.pathname,
            query: Object.fromEntries(url.searchParams),
            headers: req.headers,
            body,
          }),
        );
      } else if (url.pathname === "/slow") {
        setTimeout(() => send(200, "text/plain", "slow"), Number(url.searchParams.get("ms") ?? 3000));
      } else if (url.pathname.startsWith("/status/")) {
        send(Number(url.pathname.slice(8)), "text/plain", "status");
      } else if (url.pathname === "/json") {
        const n = Number(url.searchParams.get("bytes") ?? 1000);
        const items = [];
        let size = 2;
        for (let i = 0; size < n; i++) {
          const item = { id: i, name: `item ${i}`, tags: ["a", "b"], nested: { ok: true, value: i * 1.5 } };
          size += JSON.stringify(item).length + 1;
          items.push(item);
        }
        send(200, "application/json", JSON.stringify(items));
      } else if (url.pathname === "/html") {
        send(200, "text/html", "<h1>Hello</h1><script>document.title='ran'</script>");
      } else if (url.pathname === "/png") {
        send(200, "image/png", png);
      } else {
        send(404, "text/plain", "no route");
      }
    });
  });
  const url = await listen(server);
  return {
    url,
    close: () => {
      server.closeAllConnections?.();
      server.close();
    },
  };
}

/** Launches headless Chromium with a fresh profile; returns { browser, context, page, close }. */
export async function launchBrowser({ viewport = { width: 1440, height: 900 } } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "vantory-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    viewport,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return { context, page, close: () => context.close() };
}
