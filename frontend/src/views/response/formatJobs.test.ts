import { expect, it } from "vitest";
import { INLINE_FORMAT_CHARS, formatBody } from "./formatJobs";

// Node has no Worker here, so large bodies take the page fallback; the
// browser tests and the benchmark cover the worker itself.
it("formats large bodies asynchronously, once per body and kind", async () => {
  const big = JSON.stringify(Array.from({ length: Math.ceil(INLINE_FORMAT_CHARS / 10) }, (_, id) => ({ id })));
  expect(big.length).toBeGreaterThan(INLINE_FORMAT_CHARS);
  const pretty = formatBody("pretty", big);
  expect(formatBody("pretty", big)).toBe(pretty);
  expect((await pretty).startsWith('[\n  {\n    "id": 0\n  },')).toBe(true);

  const table = await formatBody("table", big);
  expect(table?.columns).toEqual(["id"]);
  expect(table?.rows.length).toBe(Math.ceil(INLINE_FORMAT_CHARS / 10));
  expect(await formatBody("pretty", "[1]")).toBe("[\n  1\n]");
});
