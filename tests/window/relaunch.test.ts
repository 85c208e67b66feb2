// An installed copy in the real window: the per-user installation knows it can update itself,
// its relaunch ends the old process and starts the installed app again through the launcher,
// and afterwards exactly one copy runs, which a second start only brings forward.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { endInstalledCopies, installedAppEnv, installedCopies, until } from "../support/installedApp";
import {
  AUTOMATION_APP,
  HOST_CALL,
  LOOK_AT_ONCE,
  openAppWindow,
  REPO_ROOT,
  windowTestsAvailable,
} from "../support/webkitDriver";
import { APP_IDENTIFIER } from "../../ui/config";

const unavailable = windowTestsAvailable();

/** The process owning `name` on the session bus, or null while nobody does. */
function nameOwner(name: string): number | null {
  try {
    const bus = ["--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus"];
    const method = ["--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name];
    const answer = execFileSync("gdbus", ["call", ...bus, ...method], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    });
    const pid = /\(uint32 (\d+),\)/.exec(answer)?.[1];
    return pid === undefined ? null : Number(pid);
  } catch {
    return null;
  }
}

describe.skipIf(unavailable !== null)("an installed copy in the real window", () => {
  it("relaunches through the launcher into exactly one running copy", async () => {
    const home = mkdtempSync(join(tmpdir(), "vornix-installed-"));
    const env = installedAppEnv(home);
    const launcher = join(home, ".local/bin/vornix-workflow");
    try {
      execFileSync(join(REPO_ROOT, "tools/install.sh"), [AUTOMATION_APP, "0.1.10", join(REPO_ROOT, "icons")], {
        env: { ...process.env, ...env },
        stdio: "ignore",
      });
      const app = await openAppWindow(env, launcher);
      const info = await app.run<Record<string, unknown>>(`${HOST_CALL} return await hostCall("app_host_info");`);
      expect(info).toMatchObject({ platform: "linux", installation: "per_user", cannotUpdate: null });
      // The installed web process extension is found and opens the direct channel.
      expect(await app.run<boolean>(`${LOOK_AT_ONCE} return await lookAtOnce();`)).toBe(true);
      const [first] = installedCopies(home).map(({ pid }) => pid);
      expect(first).toBeDefined();

      await app.run(`${HOST_CALL} setTimeout(() => hostCall("app_update_relaunch").catch(() => {}), 50);`);
      const relaunched = await until(() => {
        const copies = installedCopies(home).map(({ pid }) => pid);
        return copies.length === 1 && copies[0] !== first ? copies : undefined;
      }, "the relaunched copy");
      await app.close().catch(() => {});
      // The relaunched copy counts as the running one once it owns the application id on the
      // session bus; a start before that is simply the first of two starts, and wins.
      await until(
        () => (nameOwner(APP_IDENTIFIER) === relaunched[0] ? true : undefined),
        "the relaunched copy's bus name",
      );

      // A second start through the launcher brings the running copy forward and ends with 0.
      execFileSync(launcher, [], { env: { ...process.env, ...env }, timeout: 30_000, stdio: "ignore" });
      expect(installedCopies(home).map(({ pid }) => pid)).toEqual(relaunched);
    } finally {
      await endInstalledCopies(home);
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    }
  }, 180_000);
});
