// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type AccountState } from "../../store";
import { resetStore, useStore } from "../../store/store";
import { AuthDialog } from "./AuthDialog";

const account: AccountState = {
  configured: true,
  googleConfigured: true,
  signedIn: false,
  apiUrl: "http://127.0.0.1:9",
  user: null,
  workspaces: null,
  invitations: null,
};

let passwordSignIn: ReturnType<typeof vi.fn<(email: string, password: string) => Promise<string | null>>>;
let passwordRegister: ReturnType<
  typeof vi.fn<(email: string, password: string, name: string) => Promise<string | null>>
>;
let googleSignIn: ReturnType<typeof vi.fn<() => Promise<void>>>;

beforeEach(() => {
  passwordSignIn = vi.fn(async () => null);
  passwordRegister = vi.fn(async () => null);
  googleSignIn = vi.fn(async () => {});
  useStore.setState({
    account,
    authDialogOpen: true,
    setAuthDialogOpen: (open: boolean) => useStore.setState({ authDialogOpen: open }),
    passwordSignIn,
    passwordRegister,
    googleSignIn,
  });
});

afterEach(() => {
  cleanup();
  resetStore();
});

interface Fill {
  create?: boolean;
  name?: string;
  email?: string;
  password?: string;
  confirm?: string;
}

async function fillAndSubmit({ create = false, name, email, password, confirm }: Fill) {
  const user = userEvent.setup({ delay: null });
  render(<AuthDialog />);
  if (create) await user.click(screen.getByRole("tab", { name: "Create account" }));
  if (name) await user.type(screen.getByLabelText("Name"), name);
  if (email) await user.type(screen.getByLabelText("Email"), email);
  if (password) await user.type(screen.getByLabelText("Password"), password);
  if (confirm) await user.type(screen.getByLabelText("Confirm password"), confirm);
  await user.keyboard("{Enter}");
  return user;
}

describe("AuthDialog validation", () => {
  it.each([
    {
      case: "no at sign",
      fill: { email: "ada.example.com", password: "secret123" },
      message: "Enter a valid email address.",
    },
    {
      case: "no dot after the at sign",
      fill: { email: "ada@example", password: "secret123" },
      message: "Enter a valid email address.",
    },
    {
      case: "a short password",
      fill: { email: "ada@example.com", password: "secret1" },
      message: "Password must be at least 8 characters.",
    },
    {
      case: "30 three-byte characters",
      fill: { email: "ada@example.com", password: "€".repeat(30) },
      message: "Password is too long.",
    },
    {
      case: "a confirmation that differs",
      fill: { create: true, email: "ada@example.com", password: "secret123", confirm: "secret124" },
      message: "Passwords do not match.",
    },
  ])("rejects $case and sends nothing", async ({ fill, message }) => {
    await fillAndSubmit(fill);
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(passwordSignIn).not.toHaveBeenCalled();
    expect(passwordRegister).not.toHaveBeenCalled();
    expect(useStore.getState().authDialogOpen).toBe(true);
  });

  it("checks the e-mail before the password", async () => {
    await fillAndSubmit({ email: "nope", password: "x" });
    expect(screen.getByRole("alert").textContent).toBe("Enter a valid email address.");
  });

  it("sends a trimmed e-mail with an 8-character password and closes on success", async () => {
    await fillAndSubmit({ email: "  ada@example.com  ", password: "12345678" });
    expect(passwordSignIn).toHaveBeenCalledWith("ada@example.com", "12345678");
    expect(useStore.getState().authDialogOpen).toBe(false);
  });

  it("registers with the trimmed name", async () => {
    await fillAndSubmit({
      create: true,
      name: " Ada ",
      email: "ada@example.com",
      password: "secret123",
      confirm: "secret123",
    });
    expect(passwordRegister).toHaveBeenCalledWith("ada@example.com", "secret123", "Ada");
  });

  it("shows the failure text and stays open", async () => {
    passwordSignIn.mockResolvedValue("invalid email or password");
    await fillAndSubmit({ email: "ada@example.com", password: "secret123" });
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "invalid email or password");
    expect(useStore.getState().authDialogOpen).toBe(true);
    expect(screen.getByRole("button", { name: "Sign in" })).toHaveProperty("disabled", false);
  });

  it("switching tabs clears the error line and the confirmation", async () => {
    const user = await fillAndSubmit({ create: true, email: "bad", password: "secret123", confirm: "secret123" });
    expect(screen.getByRole("alert")).toBeTruthy();
    await user.click(screen.getByRole("tab", { name: "Sign in" }));
    expect(screen.queryByRole("alert")).toBeNull();
    await user.click(screen.getByRole("tab", { name: "Create account" }));
    expect(screen.getByLabelText("Confirm password")).toHaveProperty("value", "");
  });

  it("offers Google only when it is configured, closing the dialog first", async () => {
    const user = userEvent.setup({ delay: null });
    render(<AuthDialog />);
    await user.click(screen.getByRole("button", { name: "Continue with Google" }));
    expect(useStore.getState().authDialogOpen).toBe(false);
    expect(googleSignIn).toHaveBeenCalledOnce();

    cleanup();
    useStore.setState({ authDialogOpen: true, account: { ...account, googleConfigured: false } });
    render(<AuthDialog />);
    expect(screen.queryByRole("button", { name: "Continue with Google" })).toBeNull();
  });
});
