// The desktop app as a person meets it: the sign-in page from the embedded interface, the demo
// account, the first sync writing the released skills and toolbox into the real home folder,
// and the status-bar item reading "Sync: Current".
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openAppWindow, REPO_ROOT, windowTestsAvailable, type AppWindow } from "../support/webkitDriver";
import { signInWithDemo } from "../support/windowSignIn";

const WATCHER = join(REPO_ROOT, "build/tests/sni-watcher");
const unavailable = windowTestsAvailable() ?? (existsSync(WATCHER) ? null : `${WATCHER} is not built`);
const SCREENSHOTS = join(REPO_ROOT, "build/screenshots");

/** The status-bar menu's labels, read over D-Bus the way a desktop panel reads them. */
function trayLabels(registrations: string): string[] {
  const [bus, item] = readFileSync(registrations, "utf8").trim().split("\n")[0]!.split(" ");
  const menu = execFileSync(
    "gdbus",
    [
      "call",
      "--session",
      "--dest",
      bus!,
      "--object-path",
      `${item}/Menu`,
      "--method",
      "com.canonical.dbusmenu.GetLayout",
      "--",
      "0",
      "-1",
      "[]",
    ],
    { encoding: "utf8" },
  );
  return [...menu.matchAll(/'label': <'([^']*)'>/g)].map((match) => match[1]!);
}

describe.skipIf(unavailable !== null)("signing in and syncing in the desktop app", () => {
  let app: AppWindow;
  let watcher: ChildProcess;
  let registrations: string;

  beforeAll(async () => {
    const dir = mkdtempSync(join(tmpdir(), "vornix-tray-"));
    registrations = join(dir, "items");
    writeFileSync(registrations, "");
    watcher = spawn(WATCHER, [registrations], { stdio: "ignore" });
    // Start the app only once the panel owns its bus name, as on a desktop.
    for (let i = 0; i < 100; i += 1) {
      const owned = execFileSync(
        "gdbus",
        [
          "call",
          "--session",
          "--dest",
          "org.freedesktop.DBus",
          "--object-path",
          "/org/freedesktop/DBus",
          "--method",
          "org.freedesktop.DBus.NameHasOwner",
          "org.kde.StatusNotifierWatcher",
        ],
        { encoding: "utf8" },
      );
      if (owned.includes("true")) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    app = await openAppWindow();
    mkdirSync(SCREENSHOTS, { recursive: true });
  });
  afterAll(async () => {
    await app?.close();
    watcher?.kill();
  });

  it("shows the sign-in page from the embedded interface", async () => {
    await app.waitFor(`document.querySelector('input[type=email]') && document.querySelector('button[type=submit]')`);
    expect(await app.run<string>(`return document.location.href;`)).toBe("app://localhost/login");
    writeFileSync(join(SCREENSHOTS, "window-login-1280x840.png"), await app.screenshot());
  });

  it("signs in with the demo account, syncs, and the files land verified in the home folder", async () => {
    await signInWithDemo(app);
    // The first sync starts after sign-in; wait for its outcome in the sidebar.
    await app.waitFor(`document.body.innerText.includes('Synced')`, 60_000);
    writeFileSync(join(SCREENSHOTS, "window-dashboard-1280x840.png"), await app.screenshot());

    const skills = join(app.home, ".codex/skills");
    expect(readdirSync(skills).length).toBeGreaterThan(0);
    const toolbox = join(app.home, ".vornix/toolbox");
    const entry = readdirSync(join(toolbox, "bin"))[0]!;
    expect(statSync(join(toolbox, "bin", entry)).mode & 0o777).toBe(0o755);

    // Every installed file matches the digest its version record holds.
    const records = JSON.parse(
      execFileSync(join(REPO_ROOT, "build/vornix-bridge"), ["version_store_list"], {
        input: "{}",
        encoding: "utf8",
        env: { ...process.env, HOME: app.home, XDG_DATA_HOME: join(app.home, ".local/share") },
      }),
    ) as { files: { targetPath: string; sha256: string }[] }[];
    expect(records.length).toBeGreaterThan(0);
    for (const file of records.flatMap((record) => record.files)) {
      const path = file.targetPath.replace(/^~/, app.home);
      expect(createHash("sha256").update(readFileSync(path)).digest("hex")).toBe(file.sha256.toLowerCase());
    }
  });

  it("shows the sync state in the status-bar menu", async () => {
    const deadline = Date.now() + 20_000;
    let labels = trayLabels(registrations);
    while (!labels.includes("Sync: Current") && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 250));
      labels = trayLabels(registrations);
    }
    expect(labels).toContain("Sync: Current");
    expect(labels).toContain("Sync now");
  });
});

// Keep the temporary folders of failed runs out of the way.
afterAll(() => {
  for (const name of readdirSync(tmpdir())) {
    if (name.startsWith("vornix-tray-")) rmSync(join(tmpdir(), name), { recursive: true, force: true });
  }
});
