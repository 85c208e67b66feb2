// The toolbox page in the desktop app after the first sync: the managed command
// is installed, its entry point lies in the toolbox's bin folder of the real
// home folder, and the host's PATH inspection names that folder and the command
// that adds it to PATH.
import { statSync, writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openAppWindow, REPO_ROOT, windowTestsAvailable, type AppWindow } from "../support/webkitDriver";
import { signInWithDemo } from "../support/windowSignIn";

const unavailable = windowTestsAvailable();
const SCREENSHOTS = join(REPO_ROOT, "build/screenshots");

/** Clicks the first button or link whose text is exactly `text`. */
const clickText = (app: AppWindow, selector: string, text: string): Promise<unknown> =>
  app.run(`[...document.querySelectorAll(${JSON.stringify(selector)})]
             .find((element) => element.textContent.trim() === ${JSON.stringify(text)}).click();`);

describe.skipIf(unavailable !== null)("the toolbox page in the desktop app", () => {
  let app: AppWindow;

  beforeAll(async () => {
    // A PATH without the toolbox folder, as on a desktop that was never set up for it.
    app = await openAppWindow({ PATH: "/usr/local/bin:/usr/bin:/bin" });
    mkdirSync(SCREENSHOTS, { recursive: true });
  });
  afterAll(async () => {
    await app?.close();
  });

  it("reports the installed entry point after a sync, with the command that puts it on PATH", async () => {
    await signInWithDemo(app);
    await app.waitFor(`document.querySelector('.sync-panel__label')?.textContent === 'Synced'`, 60_000);

    await clickText(app, "nav a", "Toolbox");
    await app.waitFor(`document.location.pathname === '/toolbox'`);
    await app.waitFor(`document.querySelector('.toolbox-readiness__command') !== null`, 30_000);
    const shown = await app.run<{
      metrics: string[];
      entry: string;
      badges: string[];
      command: string;
      title: string;
    }>(`
      const row = document.querySelector('.toolbox-command');
      return {
        metrics: [...document.querySelectorAll('.toolbox-metric__value')].map((value) => value.textContent.trim()),
        entry: row.querySelector('.mono').textContent.trim(),
        badges: [...row.querySelectorAll('.vx-badge')].map((badge) => badge.textContent.trim()),
        command: document.querySelector('.toolbox-readiness__command').textContent.trim(),
        title: document.querySelector('.toolbox-readiness__title')?.textContent.trim() ?? '',
      };`);
    writeFileSync(join(SCREENSHOTS, "window-toolbox-1280x840.png"), await app.screenshot());

    const bin = join(app.home, ".vornix/toolbox/bin");
    expect(shown.metrics).toEqual(["1", "1", "1", "PATH needed"]);
    expect(shown.badges).toContain("Installed");
    const entrypoint = shown.entry.split(" · ")[0]!;
    expect(entrypoint).toMatch(/^bin\/[\w.-]+$/);
    const installed = statSync(join(app.home, ".vornix/toolbox", entrypoint));
    expect(installed.isFile()).toBe(true);
    expect(installed.mode & 0o111).not.toBe(0);
    expect(shown.title).toBe("Add toolbox to PATH");
    expect(shown.command).toContain(bin);
  });
});
