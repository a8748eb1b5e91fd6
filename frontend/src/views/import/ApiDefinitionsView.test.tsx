// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { type ApiDefinition } from "../../store";
import { resetStore, useStore } from "../../store/store";
import { CollectionsView } from "../collections/CollectionsView";
import { ApiDefinitionsView, NO_APIS_TEXT, RESYNC_HINT } from "./ApiDefinitionsView";
import { IMPORT_TOOLTIP } from "./ImportButton";

const NOW = Date.UTC(2026, 0, 10, 12, 0, 0);
const state = () => useStore.getState();

function entry(fields: Partial<ApiDefinition>): ApiDefinition {
  return {
    id: "api_1",
    name: "Pets",
    version: "1.0",
    spec: "OpenAPI 3.0.3",
    endpoints: 2,
    collectionId: "col_1",
    sourcePath: "/defs/pets.yaml",
    importedAt: NOW - 5 * 60_000,
    ...fields,
  };
}

beforeEach(() => {
  resetStore();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("API Definitions view", () => {
  it("shows the empty text and the re-sync hint without entries", () => {
    render(<ApiDefinitionsView />);
    expect(screen.getByText(NO_APIS_TEXT)).toBeTruthy();
    expect(screen.getByText(RESYNC_HINT)).toBeTruthy();
  });

  it("draws one row per entry with its lines, tooltip and re-sync button", () => {
    useStore.setState({
      apis: [
        entry({}),
        entry({ id: "api_2", name: "One", endpoints: 1, sourcePath: "C:\\defs\\one.json", importedAt: 0 }),
        entry({ id: "api_3", name: "Bare", endpoints: 0, sourcePath: "" }),
      ],
    });
    render(<ApiDefinitionsView />);
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "PetsOpenAPI 3.0.3 · 1.0 · 2 endpointspets.yaml · synced 5 min ago",
      "OneOpenAPI 3.0.3 · 1.0 · 1 endpointone.json",
      "BareOpenAPI 3.0.3 · 1.0 · 0 endpoints",
    ]);
    expect(within(rows[0]).getByTitle("Open collection · /defs/pets.yaml")).toBeTruthy();
    expect(within(rows[2]).getByTitle("Open collection")).toBeTruthy();
    const resync = within(rows[0]).getByRole("button", { name: "Re-sync Pets from pets.yaml" });
    expect(resync.getAttribute("title")).toBe("Re-sync from file");
    expect(within(rows[2]).queryByRole("button", { name: /^Re-sync/ })).toBeNull();
    act(() => useStore.setState({ importing: true }));
    expect((resync as HTMLButtonElement).disabled).toBe(true);
  });

  it("opens the entry's collection in the Collections view", () => {
    useStore.setState({
      apis: [entry({})],
      collections: [{ id: "col_1", name: "Pets", children: [] }],
      sidebarView: "apis",
    });
    render(<ApiDefinitionsView />);
    fireEvent.click(screen.getByTitle("Open collection · /defs/pets.yaml"));
    expect(state().expanded.col_1).toBe(true);
    expect(state().revealNodeId).toBe("col_1");
    expect(state().sidebarView).toBe("collections");
  });
});

describe("Import button", () => {
  it.each([
    ["an editor", "owner", false, false],
    ["a viewer", "viewer", false, true],
    ["an import that runs", "owner", true, true],
  ] as const)("in the Collections view, for %s, disabled: %s", (_, role, importing, disabled) => {
    useStore.setState({ importing, activeWorkspace: { ...state().activeWorkspace, role } });
    render(<CollectionsView />);
    const button = screen.getByRole("button", { name: "Import" }) as HTMLButtonElement;
    expect(button.title).toBe(IMPORT_TOOLTIP);
    expect(button.disabled).toBe(disabled);
  });

  it("in the API Definitions view stays enabled for a viewer (the action tells them)", () => {
    useStore.setState({ activeWorkspace: { ...state().activeWorkspace, role: "viewer" } });
    render(<ApiDefinitionsView />);
    expect((screen.getByRole("button", { name: "Import" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
