// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetStore, useStore } from "../../store/store";
import { RequestPane } from "./RequestPane";

const state = () => useStore.getState();
const activeTab = () => state().tabs.find((tab) => tab.id === state().activeTabId)!;
const environment = () => state().environments.find((env) => env.id === state().activeEnvironmentId)!;

beforeEach(() => {
  resetStore();
  act(() => {
    state().addEnvironment();
    const env = state().environments[0];
    state().updateEnvironment(env.id, {
      name: "Staging",
      variables: [
        { id: "v1", key: "baseUrl", value: "https://staging.test", secret: false },
        { id: "v2", key: "token", value: "s3cret", secret: true },
      ],
    });
    state().setActiveEnvironment(env.id);
  });
});
afterEach(cleanup);

describe("variables in the URL field", () => {
  it("marks resolved references and unresolved ones apart", () => {
    act(() => state().updateDraft(activeTab().id, () => ({ url: "{{baseUrl}}/users/{{userId}}" })));
    const { container } = render(<RequestPane />);
    const marks = [...container.querySelectorAll("[data-ref]")];
    expect(marks.map((m) => [m.textContent, m.classList.contains("vt-varfield__ref--missing")])).toEqual([
      ["{{baseUrl}}", false],
      ["{{userId}}", true],
    ]);
  });

  it("completes names after {{", async () => {
    render(<RequestPane />);
    const user = userEvent.setup();
    const url = screen.getByRole("textbox", { name: "Request URL" });
    await user.type(url, "{{{{ba");
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["baseUrlEnvironment: Staging"]);
    await user.keyboard("{Enter}");
    expect(activeTab().draft.url).toBe("{{baseUrl}}");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("hovering a reference shows its value and scope, and sets a missing one", async () => {
    act(() => state().updateDraft(activeTab().id, () => ({ url: "{{userId}}/{{baseUrl}}" })));
    render(<RequestPane />);
    const user = userEvent.setup();
    // jsdom lays nothing out: every mark is at 0,0, so the first one is under the pointer.
    fireEvent.mouseMove(screen.getByRole("textbox", { name: "Request URL" }), { clientX: 0, clientY: 0 });
    const hover = screen.getByRole("dialog", { name: "Variable userId" });
    expect(hover.textContent).toContain("Not defined in the selected environment");
    await user.type(screen.getByRole("textbox", { name: "Value of userId" }), "42");
    await user.click(screen.getByRole("button", { name: "Set" }));
    expect(environment().variables.find((v) => v.key === "userId")?.value).toBe("42");
  });
});
