#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace vantory::shell {

std::string bridgeScript(const std::vector<std::string>& methods) {
  nlohmann::json names = methods;
  return R"JS((() => {
  "use strict";
  if (window.vantory) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.)JS" +
         std::string(kMessageHandler) + R"JS(;
  if (!handler) return;
  const post = (method, args) => handler.postMessage({ method, args: JSON.stringify(args) });
  const CHUNKED = "\u0001chunked:";
  async function decode(reply) {
    if (typeof reply !== "string" || reply === "") return reply === "" ? null : reply;
    let text = reply;
    if (reply.startsWith(CHUNKED)) {
      const [token, count] = reply.slice(CHUNKED.length).split(":");
      const parts = [];
      for (let i = 0; i < Number(count); i++) {
        parts.push(await post("__chunk", [token, i]));
        // Let the page breathe between pieces of a very large answer.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      text = parts.join("");
    }
    return text.charCodeAt(0) === 2 ? text.slice(1) : JSON.parse(text);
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

}  // namespace vantory::shell
