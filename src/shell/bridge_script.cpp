/*
 * Builds the JavaScript source for both ends of the page's bridge to the backend. A call leaves
 * the page script as a CALL event holding an id, a method and the arguments as JSON text; the
 * relay posts the last two to the message handler and returns the outcome as a REPLY event with
 * the same id. The page script then settles the promise waiting under that id and decodes the
 * reply. The two worlds share no variables, only these event names, so both scripts take them from
 * one helper.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace vantory::shell {

namespace {

// The constants both scripts share, as JavaScript declarations.
std::string sharedConstants() {
  // Held as JSON strings so that dump() below yields quoted, escaped JavaScript literals, such as
  // "vantory-bridge:call" for CALL.
  nlohmann::json call = std::string(kBridgeWorld) + ":call", reply = std::string(kBridgeWorld) + ":reply",
                 origin = kAppOrigin;
  // Both scripts splice this in ahead of their first check, because that check reads ORIGIN and a
  // const cannot be read before its declaration.
  return "const CALL = " + call.dump() + ";\n  const REPLY = " + reply.dump() + ";\n  const ORIGIN = " + origin.dump() +
         ";\n";
}

}  // namespace

// A call is entered in the pending map before its event is dispatched, since the relay may answer
// a malformed call while dispatchEvent is still running. A reply whose id is no longer pending is
// dropped.
std::string pageScript(const std::vector<std::string>& methods) {
  // Dumped into the for loop as an array literal; an empty list gives [] and an App without
  // functions.
  nlohmann::json names = methods;
  // The marks 1, 2 and 3 are written out by hand in decode and must match the constants in the
  // header. With a count of 3 it asks for pieces 0, 1 and 2 in that order; the shell forgets the
  // text once the last is served. Pieces are joined before the first character is examined, so a
  // mark is looked for only at the start of the whole text.
  return R"JS((() => {
  "use strict";
  )JS" + sharedConstants() +
         R"JS(  if (window.vantory || window.top !== window || location.origin !== ORIGIN) return;
  // Calls go to the relay of the isolated world as DOM events on the document,
  // which run their listeners at once: a call reaches the backend within the
  // task that made it, not after the next rendering update. Replies come back
  // the same way, matched by id.
  const pending = new Map();
  let nextId = 1;
  document.addEventListener(REPLY, (event) => {
    const data = event.detail;
    if (data === null || typeof data !== "object") return;
    const call = pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    if (data.ok) call.resolve(data.value);
    else call.reject(new Error(String(data.error)));
  });
  const post = (method, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        document.dispatchEvent(new CustomEvent(CALL, { detail: { id, method, args: JSON.stringify(args) } }));
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  const CHUNKED = "\u0001chunked:";
  async function decode(reply) {
    if (typeof reply !== "string" || reply === "") return reply === "" ? null : reply;
    let text = reply;
    if (reply.startsWith(CHUNKED)) {
      const [token, count] = reply.slice(CHUNKED.length).split(":");
      const parts = [];
      let next = post("__chunk", [token, 0]);
      for (let i = 0; i < Number(count); i++) {
        parts.push(await next);
        if (i + 1 === Number(count)) break;
        // The next piece travels while the page draws a frame; the frame may
        // not come in a hidden window, so not longer than a moment.
        next = post("__chunk", [token, i + 1]);
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, 50);
          requestAnimationFrame(() => {
            clearTimeout(timer);
            setTimeout(resolve, 0);
          });
        });
      }
      text = parts.join("");
    }
    const mark = text.charCodeAt(0);
    if (mark === 2) return text.slice(1);
    if (mark === 3) {
      // A big member (a response body) comes after the JSON text, as it is.
      const keyEnd = text.indexOf("\u0003", 1);
      const jsonEnd = text.indexOf("\u0003", keyEnd + 1);
      const value = JSON.parse(text.slice(keyEnd + 1, jsonEnd));
      value[text.slice(1, keyEnd)] = text.slice(jsonEnd + 1);
      return value;
    }
    return JSON.parse(text);
  }
  const App = {};
  for (const name of )JS" +
         names.dump() + R"JS() {
    App[name] = (...args) => post(name, args).then(decode);
  }
  Object.freeze(App);
  const clipboardSetText = (text) => post("__clipboard", [String(text)]).then(decode);
  Object.defineProperty(window, "vantory", {
    value: Object.freeze({ App, clipboardSetText }),
    writable: false,
    configurable: false,
  });
})();)JS";
}

// The arguments pass through unparsed, and each path out of the listener that has a valid event
// object answers with the call's id, so the page's promise settles.
std::string relayScript() {
  return R"JS((() => {
  "use strict";
  )JS" + sharedConstants() +
         R"JS(  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[)JS" +
         nlohmann::json(kMessageHandler).dump() + R"JS(];
  if (!handler || window.top !== window || location.origin !== ORIGIN) return;
  const answer = (id, ok, payload) =>
    document.dispatchEvent(
      new CustomEvent(REPLY, { detail: ok ? { id, ok, value: payload } : { id, ok, error: payload } }),
    );
  const messageOf = (error) => String((error && error.message) || error);
  // Only this document's own scripts can dispatch events on it: another
  // frame (the response preview, any other origin) has no way to this
  // listener, and window messages are not calls.
  document.addEventListener(CALL, (event) => {
    const data = event.detail;
    if (data === null || typeof data !== "object") return;
    const { id, method, args } = data;
    if (typeof method !== "string" || typeof args !== "string") {
      answer(id, false, "bridge messages need a method name");
      return;
    }
    let sent;
    try {
      sent = handler.postMessage({ method, args });
    } catch (error) {
      answer(id, false, messageOf(error));
      return;
    }
    Promise.resolve(sent).then(
      (value) => answer(id, true, value),
      (error) => answer(id, false, messageOf(error)),
    );
  });
})();)JS";
}

}  // namespace vantory::shell
