// Every signed-in page in the desktop window at its default size and at its minimum, in English
// and in Chinese: the page loads, nothing runs off its side, and a screenshot of each is kept in
// build/screenshots for review.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openAppWindow, REPO_ROOT, windowTestsAvailable, type AppWindow } from "../support/webkitDriver";
import { signInWithDemo } from "../support/windowSignIn";

const unavailable = windowTestsAvailable();
const SCREENSHOTS = join(REPO_ROOT, "build/screenshots");
const SIZES = [
  [1280, 840],
  [1040, 680],
] as const;
const ROUTES = ["/", "/workflows", "/skills", "/toolbox", "/settings"];

describe.skipIf(unavailable !== null)("the pages in the desktop window", () => {
  let app: AppWindow;

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    app = await openAppWindow();
    await signInWithDemo(app);
    await app.waitFor(`document.querySelector('.sync-panel')?.dataset.status === 'synced'`, 60_000);
  }, 120_000);
  afterAll(async () => {
    await app?.close();
  });

  const LANGUAGE_SELECT = `[...document.querySelectorAll('select')].find((select) =>
    [...select.options].some((option) => option.value === 'zh-CN'))`;

  it.each(["en", "zh-CN"])(
    "%s: every page fits the window at 1280×840 and 1040×680",
    { timeout: 180_000 },
    async (language) => {
      // The language as a member sets it: the settings page's select.
      await app.run(`history.pushState({}, "", "/settings"); dispatchEvent(new PopStateEvent("popstate"));`);
      await app.waitFor(LANGUAGE_SELECT);
      await app.run(
        `const select = ${LANGUAGE_SELECT};
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, args[0]);
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
        language,
      );
      await app.waitFor(`document.documentElement.lang === ${JSON.stringify(language)}`);
      const overflowing: string[] = [];
      for (const [width, height] of SIZES) {
        await app.resize(width, height);
        await app.waitFor(`window.innerWidth === ${width} && window.innerHeight === ${height}`);
        for (const route of ROUTES) {
          await app.run(
            `history.pushState({}, "", ${JSON.stringify(route)}); dispatchEvent(new PopStateEvent("popstate"));`,
          );
          await app.waitFor(
            `document.querySelector('.shell__page h1')?.checkVisibility({ opacityProperty: true, visibilityProperty: true }) &&
             document.querySelector('.shell__page h1').getBoundingClientRect().width > 0 &&
             !document.querySelector('.shell__page [aria-busy="true"]')`,
          );
          await app.run(`await document.fonts.ready;`);
          const wide = await app.run<string[]>(
            `return [document.scrollingElement, document.querySelector('.shell__page'), document.querySelector('.sidebar')]
             .filter((element) => element !== null && element.scrollWidth > element.clientWidth + 1)
             .map((element) => element.className || element.tagName);`,
          );
          overflowing.push(...wide.map((name) => `${route} at ${width}×${height}: ${name}`));
          const name = route === "/" ? "dashboard" : route.slice(1);
          writeFileSync(join(SCREENSHOTS, `window-${name}-${language}-${width}x${height}.png`), await app.screenshot());
        }
      }
      expect(overflowing).toEqual([]);
    },
  );
});
