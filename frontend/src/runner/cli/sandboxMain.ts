// The script sandbox's context of `vantory run`: one JavaScript context kept
// apart from the runner's, so a script cannot reach the runner's objects. The
// host calls `vantoryRunScript` for each script; `pm.sendRequest` goes through
// the host's HTTP engine like the run's own requests.
import "./setup";
import type { HttpResponse } from "../../bridge/backend";
import { executeScript } from "../../script/sandbox";
import type { ScriptInput, ScriptServices } from "../../script/types";
import { host } from "./host";

export interface ScriptEnvelope {
  id: number;
  input: ScriptInput;
  settings: { timeoutMs: number; verifySsl: boolean };
}

let lastSend = 0;

function servicesFor(settings: ScriptEnvelope["settings"]): ScriptServices {
  return {
    sendRequest: (request) =>
      new Promise((resolve, reject) => {
        const wire = {
          id: `script_${++lastSend}`,
          method: request.method,
          url: request.url,
          headers: request.headers,
          body: request.body ?? "",
          formFields: request.formFields ?? [],
          timeoutMs: settings.timeoutMs,
          followRedirects: true,
          verifySsl: settings.verifySsl,
        };
        host().send(JSON.stringify(wire), (error, text) => {
          if (error !== null || text === null) {
            reject(new Error(error ?? "request failed"));
            return;
          }
          const response = JSON.parse(text) as HttpResponse;
          resolve({
            code: response.status,
            status: response.statusText,
            headers: response.headers ?? [],
            body: response.bodyEncoding === "text" ? response.body : "",
            responseTime: response.timeMs,
            responseSize: response.sizeBytes,
            cookies: response.cookies ?? [],
          });
        });
      }),
  };
}

/** Starts a script; true tells the host the call returned (a stopped endless loop never does). */
function runScript(envelopeText: string): boolean {
  const { id, input, settings } = JSON.parse(envelopeText) as ScriptEnvelope;
  void executeScript(input, servicesFor(settings)).then((output) => host().scriptDone(id, JSON.stringify(output)));
  return true;
}

(globalThis as unknown as { vantoryRunScript: typeof runScript }).vantoryRunScript = runScript;
