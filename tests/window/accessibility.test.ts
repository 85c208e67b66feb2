// Accessibility in the real window (WebKitGTK), where members meet it: axe on the sign-in page
// and on the required-update dialog that a hub raises with `min_app_version` above the running
// version, in English and Chinese. While the dialog stands, everything behind it is inert, which
// WebKitGTK honours (nothing behind it takes focus). Screenshots of both languages go to
// build/screenshots/.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { config } from "../../ui/config";
import { memoryStorage } from "../../ui/lib/storage";
import { Report } from "../browser/axe";
import { startHubServer, type HubServer } from "../support/hubServer";
import { openAppWindow, REPO_ROOT, windowTestsAvailable, type AppWindow } from "../support/webkitDriver";

const LOOPBACK = join(REPO_ROOT, "build/loopback");
const APP = join(LOOPBACK, "vornix-workflow-automation");
const SCREENSHOTS = join(REPO_ROOT, "build/screenshots");
const unavailable =
  windowTestsAvailable() ?? (existsSync(APP) ? null : `${APP} is not built (tests/window/build-loopback-app.sh)`);

const LANGUAGES = [
  { language: "en", dialog: "Required update" },
  { language: "zh-CN", dialog: "必需更新" },
] as const;

/** Sets a React-controlled field by its type, the way typing would. */
const FILL = `const [type, value] = args;
  const input = document.querySelector("input[type=" + type + "]");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));`;

describe.skipIf(unavailable !== null)("accessibility in the real window", () => {
  let hub: HubServer;

  beforeAll(async () => {
    const port = Number(new URL(readFileSync(join(LOOPBACK, "hub-base-url"), "utf8").trim()).port);
    hub = await startHubServer({ port, hub: { storage: memoryStorage(), minAppVersion: "99.0.0" } });
    mkdirSync(SCREENSHOTS, { recursive: true });
  });
  afterAll(async () => {
    await hub?.close();
  });

  for (const { language, dialog } of LANGUAGES) {
    it(`the sign-in page and the required-update dialog in ${language}`, async () => {
      let app: AppWindow | undefined;
      const report = new Report(`window-${language}`);
      try {
        app = await openAppWindow({}, APP);
        const script = <T>(body: string): Promise<T> => app!.run<T>(body);
        await app.waitFor(`document.querySelector("input[type=email]")`);
        await app.run(
          `const stored = JSON.parse(localStorage.getItem("vornix.settings") ?? "{}");
           localStorage.setItem("vornix.settings", JSON.stringify({ ...stored, language: args[0] }));
           // After the script's answer has gone back: a reload while it is under way fails the call.
           window.__beforeReload = true;
           setTimeout(() => location.reload(), 50);`,
          language,
        );
        await app.waitFor(`!window.__beforeReload && document.documentElement.lang === ${JSON.stringify(language)}`);
        await app.waitFor(
          `document.querySelector("input[type=email]") && document.querySelector("form button[type=submit]")`,
        );
        // The one-time launch-at-login question may stand over the page: it is a dialog too.
        if (await app.run<boolean>(`return document.querySelector("[role=dialog]") !== null;`)) {
          await report.check(script, "launch-at-login dialog");
          await app.run(`document.querySelector("[role=dialog] button").click();`);
          await app.waitFor(`document.querySelector("[role=dialog]") === null`);
        }
        await report.check(script, "sign-in");

        await app.run(FILL, "email", config.demoEmail);
        await app.run(FILL, "password", config.demoPassword);
        await app.click("form button[type=submit]");
        const shown = `document.querySelector('[role=dialog][aria-label=${JSON.stringify(dialog)}]')`;
        await app.waitFor(shown, 60_000);
        // Let the check behind the dialog settle before it is judged and photographed.
        await app.waitFor(`!${shown}.querySelector("button").disabled`, 30_000);
        await report.check(script, "required-update dialog");
        writeFileSync(join(SCREENSHOTS, `window-required-update-${language}-1280x840.png`), await app.screenshot());

        const behind = await app.run<{ inertSupported: boolean; shellInert: boolean; focusInside: boolean }>(
          `const dialog = ${shown};
           const navigation = document.querySelector("nav a");
           navigation?.focus();
           return {
             inertSupported: "inert" in HTMLElement.prototype,
             shellInert: navigation !== null && navigation.closest("[inert]") !== null,
             focusInside: !navigation || document.activeElement !== navigation,
           };`,
        );
        expect(behind).toEqual({ inertSupported: true, shellInert: true, focusInside: true });
        report.finish();
      } finally {
        await app?.close();
      }
    });
  }
});
