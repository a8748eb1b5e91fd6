// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetStore, useStore } from "../../store/store";
import { SettingsView } from "./SettingsView";

beforeEach(() => resetStore());
afterEach(cleanup);

it("changes the theme and every setting through the store", async () => {
  const user = userEvent.setup();
  render(<SettingsView />);

  await user.click(screen.getByRole("radio", { name: "Dark" }));
  expect(useStore.getState().theme).toBe("dark");
  await user.click(screen.getByRole("radio", { name: "Dark" }));
  expect(useStore.getState().theme).toBe("dark");

  await user.click(screen.getByRole("button", { name: "Editor font size" }));
  expect(screen.getAllByRole("menuitemradio").map((item) => item.textContent)).toEqual([
    "11 px",
    "12 px",
    "13 px",
    "14 px",
  ]);
  await user.click(screen.getByRole("menuitemradio", { name: "14 px" }));

  await user.click(screen.getByRole("button", { name: "Request timeout" }));
  expect(screen.getAllByRole("menuitemradio").map((item) => item.textContent)).toEqual(["5 s", "10 s", "30 s", "60 s"]);
  await user.click(screen.getByRole("menuitemradio", { name: "60 s" }));

  for (const name of ["Wrap long lines", "Follow redirects", "Verify SSL certificates"]) {
    await user.click(screen.getByRole("switch", { name }));
  }
  expect(useStore.getState().settings).toMatchObject({
    editorFontSize: 14,
    requestTimeoutMs: 60000,
    wrapLines: true,
    followRedirects: false,
    verifySsl: false,
  });
  expect(screen.getByText("Your collections, environments and history are stored only on this device.")).toBeTruthy();
});
