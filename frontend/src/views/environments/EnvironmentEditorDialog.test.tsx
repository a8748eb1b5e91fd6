// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetStore, useStore } from "../../store/store";
import { EnvironmentEditorDialog } from "./EnvironmentEditorDialog";
import { EnvironmentsView } from "./EnvironmentsView";
import { EnvironmentSelector } from "./EnvironmentSelector";

beforeEach(() => resetStore());
afterEach(cleanup);

const state = () => useStore.getState();

function openNewEnvironment() {
  state().addEnvironment();
  const user = userEvent.setup();
  render(<EnvironmentEditorDialog />);
  return { user, dialog: screen.getByRole("dialog", { name: "Edit environment" }) };
}

const nameInputs = (dialog: HTMLElement) => within(dialog).getAllByPlaceholderText("name") as HTMLInputElement[];
const valueInputs = (dialog: HTMLElement) => within(dialog).getAllByPlaceholderText("value") as HTMLInputElement[];

describe("environment editor", () => {
  it("opens a new environment with one empty baseUrl variable and an empty row after it", () => {
    const { dialog } = openNewEnvironment();
    expect((within(dialog).getByLabelText("Name") as HTMLInputElement).value).toBe("New Environment");
    expect(nameInputs(dialog).map((input) => input.value)).toEqual(["baseUrl", ""]);
    const removeButtons = within(dialog).getAllByRole("button", { name: "Remove variable", hidden: true });
    expect(removeButtons.map((button) => (button as HTMLButtonElement).disabled)).toEqual([false, true]);
  });

  it.each([
    ["name", nameInputs, { key: "t", value: "" }],
    ["value", valueInputs, { key: "", value: "t" }],
  ])("typing into the empty row's %s creates a variable and a new empty row", async (_field, inputs, created) => {
    const { user, dialog } = openNewEnvironment();
    const emptyRowInput = inputs(dialog)[1];
    await user.type(emptyRowInput, "t");

    const env = state().environments[0];
    expect(env.variables).toHaveLength(2);
    expect(env.variables[1]).toMatchObject({ ...created, secret: false });
    expect(env.variables[1].id).toMatch(/^var_/);
    expect(inputs(dialog)).toHaveLength(3);
    // The same input keeps the focus, so typing goes on in the new variable.
    expect(document.activeElement).toBe(emptyRowInput);
    await user.type(emptyRowInput, "oken");
    expect(state().environments[0].variables).toHaveLength(2);
    expect(state().environments[0].variables[1]).toMatchObject(created.key ? { key: "token" } : { value: "token" });
    // Each empty row gets an id of its own.
    await user.type(inputs(dialog)[2], "x");
    const ids = state().environments[0].variables.map((variable) => variable.id);
    expect(new Set(ids).size).toBe(3);
  });

  it("marking a variable secret masks the field but keeps the stored value", async () => {
    const { user, dialog } = openNewEnvironment();
    await user.type(valueInputs(dialog)[0], "https://api.test");
    await user.click(within(dialog).getByRole("button", { name: "Mark as secret" }));
    expect(valueInputs(dialog)[0].type).toBe("password");
    expect(state().environments[0].variables[0]).toMatchObject({ value: "https://api.test", secret: true });
    await user.click(within(dialog).getByRole("button", { name: "Mark as not secret" }));
    expect(valueInputs(dialog)[0].type).toBe("text");
  });

  it("removes a variable", async () => {
    const { user, dialog } = openNewEnvironment();
    await user.click(within(dialog).getAllByRole("button", { name: "Remove variable" })[0]);
    expect(state().environments[0].variables).toEqual([]);
    expect(nameInputs(dialog)).toHaveLength(1);
  });

  it("deletes only on the second click", async () => {
    const { user, dialog } = openNewEnvironment();
    await user.click(within(dialog).getByRole("button", { name: "Delete environment" }));
    expect(state().environments).toHaveLength(1);
    const armed = within(dialog).getByRole("button", { name: "Click again to delete" });
    await user.click(armed);
    expect(state().environments).toEqual([]);
    expect(state().editingEnvironmentId).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(state().toasts.map((toast) => toast.message)).toEqual(['Deleted "New Environment"']);
  });

  it("starts disarmed when another environment is opened", async () => {
    state().addEnvironment();
    const { user, dialog } = openNewEnvironment();
    await user.click(within(dialog).getByRole("button", { name: "Delete environment" }));
    await user.click(within(dialog).getByRole("button", { name: "Done" }));
    state().openEnvironmentEditor(state().environments[0].id);
    const reopened = await screen.findByRole("dialog");
    expect(within(reopened).getByRole("button", { name: "Delete environment" })).toBeTruthy();
  });

  it("sets the environment active from the footer", async () => {
    state().addEnvironment();
    const { user, dialog } = openNewEnvironment();
    const second = state().environments[1].id;
    state().setActiveEnvironment(state().environments[0].id);
    await user.click(await within(dialog).findByRole("button", { name: "Set as active" }));
    expect(state().activeEnvironmentId).toBe(second);
    expect(within(dialog).getByText("Active environment")).toBeTruthy();
  });

  it("is read-only for a viewer", () => {
    state().addEnvironment();
    useStore.setState({ activeWorkspace: { key: "team-1", id: 1, name: "Team", role: "viewer", personal: false } });
    render(<EnvironmentEditorDialog />);
    const dialog = screen.getByRole("dialog", { name: "Environment (view only)" });
    expect((within(dialog).getByLabelText("Name") as HTMLInputElement).readOnly).toBe(true);
    expect(nameInputs(dialog).every((input) => input.disabled)).toBe(true);
    expect(within(dialog).queryByRole("button", { name: "Delete environment" })).toBeNull();
  });
});

describe("Environments view", () => {
  it("activates with the circle, deactivates the active one, and opens the editor from the name", async () => {
    const user = userEvent.setup();
    state().addEnvironment();
    state().addEnvironment();
    state().openEnvironmentEditor(null);
    render(<EnvironmentsView />);
    await user.click(screen.getByRole("radio", { name: "Use New Environment" }));
    expect(state().activeEnvironmentId).toBe(state().environments[0].id);
    await user.click(screen.getByRole("radio", { name: "New Environment is active" }));
    expect(state().activeEnvironmentId).toBeNull();
    await user.click(screen.getByRole("button", { name: /New Environment 2/ }));
    expect(state().editingEnvironmentId).toBe(state().environments[1].id);
    expect(screen.getAllByText("1 variable")).toHaveLength(2);
  });
});

describe("environment selector", () => {
  it("lists the environments with check marks and switches", async () => {
    const user = userEvent.setup();
    state().addEnvironment();
    state().openEnvironmentEditor(null);
    render(<EnvironmentSelector />);
    await user.click(screen.getByRole("button", { name: "Environment: New Environment" }));
    const menu = screen.getByRole("menu");
    expect(Array.from(menu.querySelectorAll('[role^="menuitem"]'), (item) => item.textContent)).toEqual([
      "New Environment",
      "No Environment",
      'Edit "New Environment"',
      'Export "New Environment"…',
      "New environment",
    ]);
    await user.click(within(menu).getByRole("menuitemradio", { name: "No Environment" }));
    expect(state().activeEnvironmentId).toBeNull();
    expect(screen.getByRole("button", { name: "Environment: No Environment" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "New environment" }));
    expect(state().environments.map((env) => env.name)).toEqual(["New Environment", "New Environment 2"]);
  });
});
