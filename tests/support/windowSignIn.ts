import type { AppWindow } from "./webkitDriver";

/**
 * Signs in with the demo account's prefilled credentials from the sign-in page, answering the
 * one-time launch-at-login question first; resolves once the dashboard's address shows.
 */
export async function signInWithDemo(app: AppWindow): Promise<void> {
  await app.waitFor(`document.querySelector('input[type=email]') && document.querySelector('button[type=submit]')`);
  await app.run(`const notNow = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Not now');
                 if (notNow) notNow.click();`);
  await app.waitFor(`![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Not now')`);
  await app.run(
    `[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Use demo credentials')).click();`,
  );
  await app.click("button[type=submit]");
  await app.waitFor(`document.location.pathname === '/'`);
}
