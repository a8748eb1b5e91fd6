// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import {
  defaultAuth,
  defaultAwsV4Auth,
  defaultDigestAuth,
  defaultOAuth2Auth,
  makeRequestDraft,
} from "../../request/model";
import type { RequestAuth } from "../../request/model";
import { resetStore, useStore } from "../../store/store";
import { makeRequestNode, type Collection } from "../../tree/tree";
import { ScopeEditorDialog } from "../scopes/ScopeEditorDialog";
import { openScopeEditor } from "../scopes/scopeDialogs";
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
    expect(hover.textContent).toContain("Not defined in any scope");
    await user.type(screen.getByRole("textbox", { name: "Value of userId" }), "42");
    await user.click(screen.getByRole("button", { name: "Set" }));
    expect(environment().variables.find((v) => v.key === "userId")?.value).toBe("42");
  });
});

describe("variables in the auth fields", () => {
  const auth = (fields: Partial<RequestAuth>): RequestAuth => ({ ...defaultAuth(), ...fields });
  it.each<[string, RequestAuth, string]>([
    ["Bearer token", auth({ type: "bearer" }), "Token"],
    ["Basic user", auth({ type: "basic" }), "Username"],
    ["Basic password", auth({ type: "basic" }), "Password"],
    ["API key value", auth({ type: "apikey" }), "Value"],
    ["Digest password", auth({ type: "digest", digest: defaultDigestAuth() }), "Password"],
    ["AWS access key", auth({ type: "awsv4", awsv4: defaultAwsV4Auth() }), "Access Key"],
    ["AWS secret key", auth({ type: "awsv4", awsv4: defaultAwsV4Auth() }), "Secret Key"],
    ["OAuth 2.0 token URL", auth({ type: "oauth2", oauth2: defaultOAuth2Auth() }), "Access Token URL"],
    ["OAuth 2.0 client secret", auth({ type: "oauth2", oauth2: defaultOAuth2Auth() }), "Client Secret"],
  ])("%s marks references and completes names", async (_, start, label) => {
    act(() => state().updateDraft(activeTab().id, () => ({ auth: start })));
    render(<RequestPane />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("tab", { name: /Auth/ }));
    const field = screen.getByLabelText(label) as HTMLInputElement;
    await user.type(field, "{{{{token}}/{{{{nope}}");
    const marks = [...field.parentElement!.querySelectorAll("[data-ref]")];
    expect(marks.map((m) => [m.textContent, m.classList.contains("vt-varfield__ref--missing")])).toEqual([
      ["{{token}}", false],
      ["{{nope}}", true],
    ]);
    await user.type(field, "{{{{ba");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["baseUrlEnvironment: Staging"]);
  });
});

describe("variables resolve through every scope of the request", () => {
  const row = (key: string, value: string, enabled = true) => ({
    id: `r_${key}_${value}`,
    key,
    value,
    description: "",
    enabled,
  });
  beforeEach(() => {
    const collection: Collection = {
      id: "col_1",
      name: "API",
      variables: [row("c", "col"), row("shared", "col")],
      children: [
        {
          kind: "folder",
          id: "fld_outer",
          name: "Outer",
          variables: [row("f", "outer"), row("shared", "outer")],
          children: [
            {
              kind: "folder",
              id: "fld_inner",
              name: "Inner",
              variables: [row("shared", "inner"), row("off", "disabled", false)],
              children: [makeRequestNode("req_1", "Saved", makeRequestDraft({ url: "" }))],
            },
          ],
        },
      ],
    };
    act(() => {
      useStore.setState({ collections: [collection] });
      state().updateGlobals([
        { id: "g1", key: "g", value: "glob", secret: false },
        { id: "g2", key: "e", value: "glob", secret: false },
      ]);
      state().updateEnvironment(environment().id, {
        variables: [...environment().variables, { id: "v3", key: "e", value: "env", secret: false }],
      });
      state().openRequest("req_1");
    });
  });

  const written = {
    globals: () => JSON.stringify(state().globals),
    environment: () => JSON.stringify(state().environments[0].variables),
    collection: () => JSON.stringify(state().collections[0].variables),
    outer: () => JSON.stringify((state().collections[0].children[0] as Collection).variables),
    inner: () =>
      JSON.stringify(((state().collections[0].children[0] as Collection).children[0] as Collection).variables),
  };

  it.each<[string, string, string, keyof typeof written, boolean?]>([
    ["g", "glob", "Globals", "globals"],
    ["e", "env", "Environment: Staging", "environment"],
    ["c", "col", "Collection: API", "collection"],
    ["f", "outer", "Folder: Outer", "outer"],
    ["shared", "inner", "Folder: Inner", "inner"],
    ["off", "Not defined in any scope", "Set adds it to Environment: Staging", "environment"],
    ["nope", "Not defined in any scope", "Set adds it to Globals", "globals", true],
  ])("{{%s}} shows %s from %s; Set writes there", async (name, shown, scope, target, noEnvironment) => {
    if (noEnvironment) act(() => state().setActiveEnvironment(null));
    act(() => state().updateDraft(activeTab().id, () => ({ url: `{{${name}}}` })));
    render(<RequestPane />);
    const user = userEvent.setup();
    fireEvent.mouseMove(screen.getByRole("textbox", { name: "Request URL" }), { clientX: 0, clientY: 0 });
    const hover = screen.getByRole("dialog", { name: `Variable ${name}` });
    expect(hover.textContent).toContain(shown);
    expect(hover.textContent).toContain(scope);
    const value = screen.getByRole("textbox", { name: `Value of ${name}` });
    await user.clear(value);
    await user.type(value, "set-here");
    await user.click(screen.getByRole("button", { name: "Set" }));
    expect(written[target]()).toContain(`"key":"${name}","value":"set-here"`);
    for (const other of Object.keys(written).filter((key) => key !== target))
      expect(written[other as keyof typeof written]()).not.toContain("set-here");
  });

  it("a folder's settings resolve through the folder, not the open request", async () => {
    act(() => state().updateScope("fld_outer", { headers: [row("X-Scope", "{{shared}}")] }));
    render(<ScopeEditorDialog />);
    act(() => openScopeEditor("fld_outer"));
    await userEvent.setup().click(screen.getByRole("tab", { name: "Headers" }));
    fireEvent.mouseMove(screen.getByDisplayValue("{{shared}}"), { clientX: 0, clientY: 0 });
    const hover = screen.getByRole("dialog", { name: "Variable shared" });
    expect(hover.textContent).toContain("outer");
    expect(hover.textContent).toContain("Folder: Outer");
  });
});
