import { describe, expect, it } from "vitest";
import type { Toast } from "../types";
import { pushToast, withoutToast } from "./toasts";

const toast = (id: string): Toast => ({ id, message: id, tone: "info" });
const ids = (list: readonly Toast[]) => list.map((t) => t.id);

describe("toast queue", () => {
  it.each<[string, string[], string[], string[]]>([
    ["an empty queue", [], ["new"], []],
    ["two kept", ["a", "b"], ["a", "b", "new"], []],
    ["a fourth pushes out the first", ["a", "b", "c"], ["b", "c", "new"], ["a"]],
  ])("%s", (_name, before, after, dropped) => {
    const result = pushToast(before.map(toast), toast("new"));
    expect(ids(result.toasts)).toEqual(after);
    expect(ids(result.dropped)).toEqual(dropped);
  });

  it("dismissing keeps the same queue for an id it does not hold", () => {
    const queue = ["a", "b"].map(toast);
    expect(ids(withoutToast(queue, "a"))).toEqual(["b"]);
    expect(withoutToast(queue, "nope")).toBe(queue);
  });
});
