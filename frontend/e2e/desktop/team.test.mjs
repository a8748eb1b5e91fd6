// Two people, each with their own app, data directory and keychain, share one
// team workspace through the reference cloud service.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { callInApp, launchApp } from "./harness.mjs";

const serverBinary = resolve(process.env.VANTORY_CLOUD_SERVER ?? "../build/server/vantory-cloud-server");
const ready = process.env.VANTORY_TEST_KEYRING === "1" && existsSync(serverBinary);

const TEAM = "Team Space";
const text = (d) => d.executeScript("return document.body.innerText");

async function call(d, method, ...args) {
  const reply = await callInApp(d, method, ...args);
  assert.equal(reply.error, undefined, `${method}: ${reply.error}`);
  return reply.result;
}

async function openWorkspace(d, name) {
  const trigger = await d.wait(until.elementLocated(By.css('[aria-label^="Workspace: "]')), 20000);
  await trigger.click();
  // A menu item reads its name followed by the role.
  const item = await d.wait(
    until.elementLocated(
      By.xpath(`//*[@role="menuitemradio" or @role="menuitem"][starts-with(normalize-space(.), "${name}")]`),
    ),
    20000,
  );
  await item.click();
  await d.wait(until.elementLocated(By.css(`[aria-label="Workspace: ${name}"]`)), 20000);
}

async function addCollection(d, name) {
  const add = await d.wait(until.elementLocated(By.xpath('//button[normalize-space(.)="New Collection"]')), 20000);
  await add.click();
  const field = await d.wait(until.elementLocated(By.css('input[aria-label="Name"]')), 20000);
  await typeName(field, name);
}

/** Replaces the text of a rename field; in a window without focus typing starts at the end. */
async function typeName(field, name) {
  await field.sendKeys(Key.BACK_SPACE.repeat(40), name, Key.ENTER);
}

/** Waits until the window shows every name, focusing it now and then so it pulls. */
async function seesAll(d, names, ms = 45000) {
  try {
    await d.wait(
      async () => {
        await d.executeScript("window.dispatchEvent(new Event('focus'))");
        const t = await text(d);
        return names.every((n) => t.includes(n));
      },
      ms,
      `waiting for ${names.join(", ")}`,
    );
  } catch (err) {
    const t = await text(d);
    throw new Error(`${err.message}; the window shows:\n${t}`, { cause: err });
  }
}

const collectionNames = (pulled) => (pulled.data?.collections ?? []).map((c) => c.name).sort();

test(
  "two apps share a team workspace: edits merge, a viewer pushes nothing, removal returns to Personal",
  {
    skip: !ready && "needs scripts/with-keyring and the reference service",
    timeout: 300000,
  },
  async () => {
    const dir = mkdtempSync(join(tmpdir(), "vantory-team-"));
    const server = spawn(serverBinary, ["--port", "0", "--db", join(dir, "cloud.db")], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    const apps = [];
    try {
      const first = await createInterface({ input: server.stdout })[Symbol.asyncIterator]().next();
      const env = { VANTORY_API_URL: first.value.match(/https?:\/\/[^\s]+/)[0] };
      const owner = await launchApp({ env, ownKeyring: true });
      apps.push(owner);
      const member = await launchApp({ env, ownKeyring: true });
      apps.push(member);
      const [a, b] = [owner.driver, member.driver];

      await call(a, "RegisterWithPassword", "owner@example.test", "owner password 1", "Owner");
      await call(b, "RegisterWithPassword", "editor@example.test", "editor password 1", "Editor");
      // Invitations reach verified addresses only; the operator verifies this one by hand.
      execFileSync(serverBinary, ["--db", join(dir, "cloud.db"), "admin", "verify", "editor@example.test"]);
      const team = await call(a, "CreateWorkspace", TEAM);
      await call(a, "InviteMember", team.id, "editor@example.test", "editor");
      const invitation = (await call(b, "GetAccount")).invitations.find((i) => i.workspaceId === team.id);
      await call(b, "AcceptInvitation", invitation.id);

      // Each window starts again with its signed-in account (a session, checking the
      // account every minute), then opens the team workspace.
      for (const d of [a, b]) {
        await d.navigate().refresh();
        await openWorkspace(d, TEAM);
      }

      // Live updates: the member's window shows the owner's change as soon as the service has it,
      // with no focus, no "Sync now" and long before the minute's account poll.
      await addCollection(a, "Live Change");
      let stored = 0;
      await a.wait(async () => {
        const has = collectionNames(await call(a, "PullWorkspace", team.id)).includes("Live Change");
        if (has) stored = Date.now();
        return has;
      }, 20000);
      await b.wait(async () => (await text(b)).includes("Live Change"), 10000, "the live update did not arrive");
      console.log(`live update: on the member's screen ${Date.now() - stored} ms after the service stored it`);

      // Both add at the same moment; neither edit is lost.
      await Promise.all([addCollection(a, "From Owner"), addCollection(b, "From Editor")]);
      await Promise.all([seesAll(a, ["From Owner", "From Editor"]), seesAll(b, ["From Owner", "From Editor"])]);
      await a.wait(async () => collectionNames(await call(a, "PullWorkspace", team.id)).length === 3, 20000);
      assert.deepEqual(collectionNames(await call(a, "PullWorkspace", team.id)), [
        "From Editor",
        "From Owner",
        "Live Change",
      ]);

      // The editor becomes a viewer: the band shows, a rename is refused and nothing reaches the service.
      const members = await call(a, "WorkspaceMembers", team.id);
      const editor = members.members.find((m) => m.email === "editor@example.test");
      await call(a, "SetMemberRole", team.id, editor.userId, "viewer");
      // The member's app learns of it at its next account check, once a minute.
      await b.wait(until.elementLocated(By.css(".vt-view-only-band")), 90000);
      assert.match(await b.findElement(By.css(".vt-view-only-band")).getText(), /View only — you can send requests/);
      const before = await call(a, "PullWorkspace", team.id);
      const row = await b.wait(until.elementLocated(By.css('[role="treeitem"][aria-label="From Owner"]')), 20000);
      await b.actions().doubleClick(row).perform();
      const field = await b.wait(until.elementLocated(By.css('input[aria-label="Name"]')), 20000);
      await typeName(field, "From Viewer");
      await b.wait(async () => (await text(b)).includes(`You have view-only access to "${TEAM}"`), 20000);
      await addCollection(a, "After Demotion");
      await seesAll(b, ["After Demotion"]);
      const after = await call(a, "PullWorkspace", team.id);
      assert.deepEqual(collectionNames(after), ["After Demotion", "From Editor", "From Owner", "Live Change"]);
      assert.ok(!(await text(b)).includes("From Viewer"));
      assert.ok(after.version > before.version);

      // Removed, the member's app notices at its next account check and goes back to Personal.
      await call(a, "RemoveMember", team.id, editor.userId);
      await b.wait(async () => (await text(b)).includes(`You no longer have access to "${TEAM}"`), 90000);
      await b.wait(until.elementLocated(By.css('[aria-label="Workspace: Personal"]')), 5000);
      assert.ok(!(await text(b)).includes("From Owner"));
    } finally {
      for (const app of apps) await app.stop();
      server.kill();
    }
  },
);

/** The team service on a free port, with its database in `dir`. */
async function startService(dir) {
  const server = spawn(serverBinary, ["--port", "0", "--db", join(dir, "cloud.db")], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const first = await createInterface({ input: server.stdout })[Symbol.asyncIterator]().next();
  return { server, env: { VANTORY_API_URL: first.value.match(/https?:\/\/[^\s]+/)[0] } };
}

// The member's next account check comes at most a minute after the app started;
// some slack for a busy machine.
const ONE_POLL_MS = 80000;

test(
  "a restarted member reopens the team workspace, hears of invitations and role changes within one poll, and pulls a lost file",
  {
    skip: !ready && "needs scripts/with-keyring and the reference service",
    timeout: 480000,
  },
  async () => {
    const dir = mkdtempSync(join(tmpdir(), "vantory-restart-"));
    const { server, env } = await startService(dir);
    const apps = new Set();
    const launch = async (options) => {
      const app = await launchApp({ env, ownKeyring: true, ...options });
      apps.add(app);
      return app;
    };
    const stop = async (app) => {
      await app.stop();
      apps.delete(app);
    };
    try {
      const owner = await launch();
      const memberHome = mkdtempSync(join(tmpdir(), "vantory-member-"));
      const keyringHome = join(memberHome, "keyring");
      let member = await launch({ home: memberHome, keyringHome });
      const a = owner.driver;

      await call(a, "RegisterWithPassword", "owner@example.test", "owner password 1", "Owner");
      await call(member.driver, "RegisterWithPassword", "editor@example.test", "editor password 1", "Editor");
      execFileSync(serverBinary, ["--db", join(dir, "cloud.db"), "admin", "verify", "editor@example.test"]);
      const team = await call(a, "CreateWorkspace", TEAM);
      await call(a, "InviteMember", team.id, "editor@example.test", "editor");
      const invitation = (await call(member.driver, "GetAccount")).invitations.find((i) => i.workspaceId === team.id);
      await call(member.driver, "AcceptInvitation", invitation.id);
      for (const d of [a, member.driver]) {
        await d.navigate().refresh();
        await openWorkspace(d, TEAM);
      }
      await addCollection(a, "Before Restart");
      await seesAll(member.driver, ["Before Restart"]);
      // The member's file is saved 300 ms after the change it pulled.
      await new Promise((resolve) => setTimeout(resolve, 1500));

      // Restarted, the member is back in the team workspace with no help, and hears of a new invitation.
      await stop(member);
      member = await launch({ home: memberHome, keyringHome });
      let b = member.driver;
      await b.wait(until.elementLocated(By.css(`[aria-label="Workspace: ${TEAM}"]`)), 30000);
      await b.wait(async () => (await text(b)).includes("Before Restart"), 30000);
      const second = await call(a, "CreateWorkspace", "Second Team");
      await call(a, "InviteMember", second.id, "editor@example.test", "viewer");
      await b.wait(until.elementLocated(By.xpath('//*[normalize-space(.)="Workspace invitations"]')), ONE_POLL_MS);
      assert.match(await text(b), /Second Team/);

      // The team workspace's file is lost while the app is closed: it is pulled, not pushed over.
      await stop(member);
      const teamFile = join(memberHome, ".config", "Vantory", "workspaces", `team-${team.id}.json`);
      assert.ok(existsSync(teamFile), `${teamFile} was saved`);
      rmSync(teamFile);
      const before = await call(a, "PullWorkspace", team.id);
      member = await launch({ home: memberHome, keyringHome });
      b = member.driver;
      await b.wait(until.elementLocated(By.css(`[aria-label="Workspace: ${TEAM}"]`)), 30000);
      await b.wait(async () => (await text(b)).includes("Before Restart"), 30000);
      assert.equal((await call(a, "PullWorkspace", team.id)).version, before.version, "nothing was pushed");
      await addCollection(b, "After Restore");
      await a.wait(
        async () => collectionNames(await call(a, "PullWorkspace", team.id)).includes("After Restore"),
        30000,
      );
      assert.deepEqual(collectionNames(await call(a, "PullWorkspace", team.id)), ["After Restore", "Before Restart"]);

      // A role change reaches the restarted app at its next account check.
      const members = await call(a, "WorkspaceMembers", team.id);
      const editor = members.members.find((m) => m.email === "editor@example.test");
      await call(a, "SetMemberRole", team.id, editor.userId, "viewer");
      await b.wait(until.elementLocated(By.css(".vt-view-only-band")), ONE_POLL_MS);
    } finally {
      for (const app of apps) await app.stop();
      server.kill();
    }
  },
);
