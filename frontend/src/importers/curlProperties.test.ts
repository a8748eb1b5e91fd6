// Properties over arbitrary text: what "Copy as cURL" quotes, the importer reads back.

import fc from "fast-check";
import { expect, test } from "vitest";
import { defaultBody, makeKeyValue, makeRequestDraft } from "../request/model";
import { shellQuote } from "../snippets/quote";
import { copyAsCurlText } from "../snippets/targets";
import { parseCurlCommand } from "./curl";
import { tokenizeCommand } from "./curlTokenize";

// The importer joins backslash-newline everywhere, quoted or not, as pasted
// commands need; text holding that pair cannot survive the trip.
const text = fc.string({ unit: "binary", maxLength: 40 }).filter((s) => !/\\\r?\n/.test(s));

test("a shell-quoted word reads back as itself", () => {
  fc.assert(
    fc.property(text, text, (a, b) => {
      expect(tokenizeCommand(`curl ${shellQuote(a)}  ${shellQuote(b)}`)).toEqual(["curl", a, b]);
    }),
  );
});

test("raw bodies and header values survive Copy as cURL and import", () => {
  fc.assert(
    fc.property(text, text, (body, value) => {
      const draft = makeRequestDraft({
        method: "POST",
        url: "http://127.0.0.1/x",
        headers: [makeKeyValue("X-Value", value), makeKeyValue("Content-Type", "text/plain")],
        body: { ...defaultBody(), type: "raw", raw: body },
      });
      const result = parseCurlCommand(copyAsCurlText(draft, []));
      expect(result.ok).toBe(true);
      if (!result.ok) return;
      expect(result.value.request.body.raw).toBe(body);
      expect(result.value.request.headers[0].value).toBe(value.trim());
    }),
  );
});
