// Drives the real app window through WebKitWebDriver (the WebDriver protocol over loopback).
// The app under test is the automation test build, which accepts "--automation".
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const REPO_ROOT = resolve(import.meta.dirname, "../..");
export const AUTOMATION_APP = process.env.VORNIX_AUTOMATION_APP ?? join(REPO_ROOT, "build/vornix-workflow-automation");
const DRIVER = "/usr/bin/WebKitWebDriver";

export function windowTestsAvailable(): string | null {
  if (!existsSync(DRIVER)) return `${DRIVER} is not installed`;
  if (!existsSync(AUTOMATION_APP)) return `${AUTOMATION_APP} is not built`;
  if (!process.env.DISPLAY) return "no display (run through tools/with-session.sh)";
  return null;
}

async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address !== null ? address.port : 0;
      server.close(() => resolvePort(port));
    });
  });
}

export interface AppWindow {
  /** The temporary HOME the app runs with. */
  readonly home: string;
  /** Runs `body` in the page as an async function; its return value comes back as JSON. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  navigate(path: string): Promise<void>;
  /** Clicks the first element matching the CSS selector, as a user would. */
  click(selector: string): Promise<void>;
  /** Waits until `condition` (a JS expression) is truthy in the page. */
  waitFor(condition: string, timeoutMs?: number): Promise<void>;
  screenshot(): Promise<Buffer>;
  /** Sets the window's size (the page's viewport, since the test display draws no frames). */
  resize(width: number, height: number): Promise<void>;
  close(): Promise<void>;
}

export const FAST_TIMER_APP = join(REPO_ROOT, "build/tests/vornix-workflow-fast-timer");

/**
 * A page script that defines `hostCall(command, args)`: one host command through the bridge
 * events, as the interface sends it. Resolves with the result; rejects with an Error carrying the
 * host's text, or "no host" when no bridge script takes the call.
 */
export const HOST_CALL = `const hostCall = (command, args = {}) => new Promise((resolve, reject) => {
  const id = "test-" + Math.random().toString(36).slice(2);
  const onAnswer = (event) => {
    const detail = event.detail;
    const first = detail.indexOf("\\n");
    if (detail.slice(0, first) !== id) return;
    document.removeEventListener("vornix:answer", onAnswer);
    const second = detail.indexOf("\\n", first + 1);
    const payload = detail.slice(second + 1);
    if (detail.slice(first + 1, second) === "1") resolve(JSON.parse(payload));
    else reject(new Error(payload));
  };
  document.addEventListener("vornix:answer", onAnswer);
  const call = JSON.stringify({ command, args });
  if (document.dispatchEvent(new CustomEvent("vornix:call", { cancelable: true, detail: id + "\\n" + call }))) {
    document.removeEventListener("vornix:answer", onAnswer);
    reject(new Error("no host"));
  }
});
`;

/**
 * A page script that defines `lookAtOnce()`: sends a look at a path (fs_exists) until one is
 * answered before its "vornix:call" event ends, which only the host's direct channel does, and
 * resolves true then; false after about 4 s of answers that all came later, by message. A call of
 * the page's own still waiting sends the look the message way, so it is tried again.
 */
export const LOOK_AT_ONCE = `const lookAtOnce = async () => {
  for (let attempt = 0; attempt < 400; attempt += 1) {
    const id = "look-" + attempt;
    let answered = false;
    const onAnswer = (event) => {
      if (event.detail.startsWith(id + "\\n")) answered = true;
    };
    document.addEventListener("vornix:answer", onAnswer);
    const call = JSON.stringify({ command: "fs_exists", args: { path: "/" } });
    document.dispatchEvent(new CustomEvent("vornix:call", { cancelable: true, detail: id + "\\n" + call }));
    const atOnce = answered;
    while (!answered) await new Promise((resolve) => setTimeout(resolve, 5));
    document.removeEventListener("vornix:answer", onAnswer);
    if (atOnce) return true;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return false;
};
`;

export async function openAppWindow(
  env: Record<string, string> = {},
  app: string = AUTOMATION_APP,
): Promise<AppWindow> {
  const home = mkdtempSync(join(tmpdir(), "vornix-window-"));
  const port = await freePort();
  const driver: ChildProcess = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: "ignore",
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_CONFIG_HOME: join(home, ".config"),
      ...env,
    },
  });
  const base = `http://127.0.0.1:${port}`;

  async function call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error} ${answer.value?.message}`);
    return answer.value;
  }

  let sessionId = "";
  for (let attempt = 0; attempt < 50 && sessionId === ""; attempt += 1) {
    try {
      const created = await call<{ sessionId: string }>("POST", "/session", {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } },
        },
      });
      sessionId = created.sessionId;
    } catch (error) {
      if (attempt === 49) throw error;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  const session = `/session/${sessionId}`;

  const window: AppWindow = {
    home,
    async run<T>(body: string, ...args: unknown[]): Promise<T> {
      const script = `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
          .then((value) => done({ ok: value === undefined ? null : value }),
                (error) => done({ error: String(error && error.message ? error.message : error) }));`;
      const result = await call<{ ok?: T; error?: string }>("POST", `${session}/execute/async`, { script, args });
      if (result.error !== undefined) throw new Error(result.error);
      return result.ok as T;
    },
    async navigate(path: string) {
      await call("POST", `${session}/url`, { url: `app://localhost${path}` });
    },
    async click(selector: string) {
      const element = await call<Record<string, string>>("POST", `${session}/element`, {
        using: "css selector",
        value: selector,
      });
      const id = Object.values(element)[0];
      await call("POST", `${session}/element/${id}/click`, {});
    },
    async waitFor(condition: string, timeoutMs = 30_000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const ok = await window.run<boolean>(`return Boolean(${condition});`);
        if (ok) return;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${condition}`);
        await new Promise((r) => setTimeout(r, 200));
      }
    },
    async screenshot() {
      // The capture shows the last frame drawn, which can trail the page: by seconds while the
      // web process lays out text in a face it has not used yet (the CJK faces). Two frames are
      // let pass first, so what the test just waited for is on the picture; a hidden page draws
      // no frames, hence the time limit.
      await window.run(
        `await Promise.race([
           new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
           new Promise((resolve) => setTimeout(resolve, 10000)),
         ]);`,
      );
      return Buffer.from(await call<string>("GET", `${session}/screenshot`), "base64");
    },
    async resize(width: number, height: number) {
      await call("POST", `${session}/window/rect`, { width, height });
    },
    async close() {
      // The app hides its window on a close request instead of exiting, so the session's
      // end is not awaited: the app (the driver's child) and the driver are ended directly.
      let children: number[] = [];
      try {
        children = execFileSync("pgrep", ["-P", String(driver.pid)], { encoding: "utf8" })
          .split("\n")
          .filter(Boolean)
          .map(Number);
      } catch {
        children = [];
      }
      const alive = (pid: number): boolean => {
        try {
          process.kill(pid, 0);
          return true;
        } catch {
          return false;
        }
      };
      for (const pid of children) {
        try {
          process.kill(pid, "SIGTERM");
        } catch {
          // already gone
        }
      }
      driver.kill();
      // Wait for the app to end before its home folder goes: its web processes may still be
      // writing caches there for a moment.
      const deadline = Date.now() + 5_000;
      while (children.some(alive) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      for (const pid of children.filter(alive)) process.kill(pid, "SIGKILL");
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {
        // A late writer inside the temporary home is not the test's concern.
      }
    },
  };
  return window;
}
