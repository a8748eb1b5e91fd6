import { describe, expect, it } from "vitest";
import type { HistoryEntry } from "../../store";
import { filterHistory, NO_FILTER, type HistoryFilter } from "./historyFilter";

const entry = (id: string, method: string, url: string, status: number | null, name = "Req"): HistoryEntry => ({
  id,
  requestId: null,
  name,
  method,
  url,
  status,
  timeMs: status === null ? null : 5,
  timestamp: 0,
});

const entries = [
  entry("a", "GET", "https://api.test/users?page=2", 200, "List users"),
  entry("b", "POST", "https://api.test/users", 201, "Create user"),
  entry("c", "GET", "https://api.test/orders/7", 404, "Order"),
  entry("d", "DELETE", "{{base}}/users/7", null, "Remove"),
  entry("e", "GET", "https://api.test/health", 503, "Health"),
];

describe("history search and filters", () => {
  it.each<[string, Partial<HistoryFilter>, string[]]>([
    ["no filter", {}, ["a", "b", "c", "d", "e"]],
    ["words in any order and case", { text: "USERS api" }, ["a", "b"]],
    ["by name", { text: "order" }, ["c"]],
    ["by status number", { text: "404" }, ["c"]],
    ["failed by its label", { text: "err" }, ["d"]],
    ["by method", { method: "GET" }, ["a", "c", "e"]],
    ["2xx", { status: "2xx" }, ["a", "b"]],
    ["4xx", { status: "4xx" }, ["c"]],
    ["5xx", { status: "5xx" }, ["e"]],
    ["failed", { status: "failed" }, ["d"]],
    ["all together", { text: "api", method: "GET", status: "2xx" }, ["a"]],
    ["nothing matches", { text: "nope" }, []],
  ])("%s", (_name, filter, ids) => {
    expect(filterHistory(entries, { ...NO_FILTER, ...filter }).map((e) => e.id)).toEqual(ids);
  });
});
