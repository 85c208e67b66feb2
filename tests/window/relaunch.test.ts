// An installed copy in the real window: the per-user installation knows it can update itself,
// its relaunch ends the old process and starts the installed app again through the launcher,
// and afterwards exactly one copy runs, which a second start only brings forward.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { AUTOMATION_APP, openAppWindow, REPO_ROOT, windowTestsAvailable } from "../support/webkitDriver";

const unavailable = windowTestsAvailable();

/** The processes running a program from the installation below `home`. */
function installedCopies(home: string): number[] {
  const root = join(home, ".local/lib/vornix-workflow");
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`).startsWith(root);
      } catch {
        return false;
      }
    })
    .map(Number);
}

async function until<T>(probe: () => T | undefined, what: string, timeoutMs = 60_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

describe.skipIf(unavailable !== null)("an installed copy in the real window", () => {
  it("relaunches through the launcher into exactly one running copy", async () => {
    const home = mkdtempSync(join(tmpdir(), "vornix-installed-"));
    const env = {
      HOME: home,
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_CONFIG_HOME: join(home, ".config"),
    };
    const launcher = join(home, ".local/bin/vornix-workflow");
    let survivors: number[] = [];
    try {
      execFileSync(join(REPO_ROOT, "tools/install.sh"), [AUTOMATION_APP, "0.1.10", join(REPO_ROOT, "icons")], {
        env: { ...process.env, ...env },
        stdio: "ignore",
      });
      const app = await openAppWindow(env, launcher);
      const info = await app.run<Record<string, unknown>>(
        `return await window.webkit.messageHandlers.vornix.postMessage({ command: "app_host_info", args: {} });`,
      );
      expect(info).toMatchObject({ platform: "linux", installation: "per_user", cannotUpdate: null });
      const [first] = installedCopies(home);
      expect(first).toBeDefined();

      await app.run(
        `window.webkit.messageHandlers.vornix.postMessage({ command: "app_update_relaunch", args: {} }).catch(() => {});`,
      );
      const relaunched = await until(() => {
        const copies = installedCopies(home);
        return copies.length === 1 && copies[0] !== first ? copies : undefined;
      }, "the relaunched copy");
      survivors = relaunched;
      await app.close().catch(() => {});

      // A second start through the launcher brings the running copy forward and ends with 0.
      execFileSync(launcher, [], { env: { ...process.env, ...env }, timeout: 30_000, stdio: "ignore" });
      expect(installedCopies(home)).toEqual(relaunched);
    } finally {
      for (const pid of [...survivors, ...installedCopies(home)]) {
        try {
          process.kill(pid);
        } catch {
          // already gone
        }
      }
      rmSync(home, { recursive: true, force: true });
    }
  }, 180_000);
});
