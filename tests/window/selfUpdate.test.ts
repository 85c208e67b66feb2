// The whole self-update in the real window: a per-user installation of the current build
// checks a loopback hub, downloads the newer signed release with progress, installs it and
// relaunches. Afterwards the new version is what runs (one copy), the interface shows it, and
// the launcher and the launch-at-login entry still start the installed app.
// Both apps are the automation build with a test key (target vornix-update-fixture).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readlinkSync, realpathSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { machine, tmpdir } from "node:os";
import { basename, join } from "node:path";
import { describe, expect, it } from "vitest";
import { endInstalledCopies, installedAppEnv, installedCopies, until } from "../support/installedApp";
import { HOST_CALL, openAppWindow, REPO_ROOT, windowTestsAvailable, type AppWindow } from "../support/webkitDriver";
import { signInWithDemo } from "../support/windowSignIn";

const FIXTURE_DIR = process.env.VORNIX_UPDATE_FIXTURE ?? join(REPO_ROOT, "build/tests/update-fixture");
const INSTALLED_APP = join(FIXTURE_DIR, "vornix-workflow-update-installed");
const RELEASE_APP = join(FIXTURE_DIR, "vornix-workflow-update-release");
const ICONS = join(REPO_ROOT, "icons");
const APP_ID = "com.vornixlabs.workflow";

interface Fixture {
  installedVersion: string;
  releaseVersion: string;
  hubBaseUrl: string;
  secretKey: string;
}

function unavailable(): string | null {
  const reason = windowTestsAvailable();
  if (reason !== null) return reason;
  if (!existsSync(INSTALLED_APP) || !existsSync(RELEASE_APP)) return "the update fixture is not built";
  return null;
}

/** The hub's update route offering `archive`, and the archive itself, on the fixture's port. */
async function startUpdateHub(fixture: Fixture, archive: string): Promise<{ server: Server; asked: string[] }> {
  const base = new URL(fixture.hubBaseUrl);
  const bytes = readFileSync(archive);
  const download = `/downloads/${basename(archive)}`;
  const asked: string[] = [];
  const server = createServer((request, response) => {
    const path = request.url ?? "/";
    if (path.startsWith(`${base.pathname}/app/update/`)) {
      asked.push(path.slice(base.pathname.length));
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(
        JSON.stringify({
          version: fixture.releaseVersion,
          notes: "Faster sync.",
          pub_date: "2026-12-01T10:00:00Z",
          url: `${base.origin}${download}`,
          signature: readFileSync(`${archive}.minisig`, "utf8"),
          size: bytes.length,
        }),
      );
    } else if (path === download) {
      response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
      response.end(bytes);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(Number(base.port), "127.0.0.1", resolve);
  });
  return { server, asked };
}

/** Calls a host command from the page. */
function host<T>(app: AppWindow, command: string, args: Record<string, unknown> = {}): Promise<T> {
  return app.run<T>(`${HOST_CALL} return await hostCall(arguments[0], arguments[1]);`, command, args);
}

/** The version the sidebar shows, signing in with the demo account first when the page asks. */
async function shownVersion(app: AppWindow): Promise<string> {
  const version = `document.querySelector('[data-testid="running-version"]')`;
  await app.waitFor(`${version} || document.querySelector('input[type=email]')`);
  if (await app.run<boolean>(`return !${version};`)) {
    await signInWithDemo(app);
    await app.waitFor(version);
  }
  return app.run<string>(`return ${version}.textContent;`);
}

describe.skipIf(unavailable() !== null)("self-update of an installed copy in the real window", () => {
  it("checks, downloads with progress, installs and relaunches into the new version", async () => {
    const fixture = JSON.parse(readFileSync(join(FIXTURE_DIR, "fixture.json"), "utf8")) as Fixture;
    const home = mkdtempSync(join(tmpdir(), "vornix-self-update-"));
    const env = installedAppEnv(home);
    const root = join(home, ".local/lib/vornix-workflow");
    const launcher = join(home, ".local/bin/vornix-workflow");
    let hub: Server | null = null;
    const windows: AppWindow[] = [];
    try {
      const shellEnv = { ...process.env, ...env };
      execFileSync(join(REPO_ROOT, "tools/install.sh"), [INSTALLED_APP, fixture.installedVersion, ICONS], {
        env: shellEnv,
        stdio: "ignore",
      });
      const out = join(home, "release");
      const archive = execFileSync(
        join(REPO_ROOT, "tools/release.sh"),
        [RELEASE_APP, fixture.releaseVersion, ICONS, out],
        { env: { ...shellEnv, MINISIGN_SECRET_KEY: fixture.secretKey }, encoding: "utf8" },
      )
        .trim()
        .split("\n")
        .pop()!;
      const started = await startUpdateHub(fixture, archive);
      hub = started.server;

      const before = await openAppWindow(env, launcher);
      windows.push(before);
      // Signing in answers the one-time launch-at-login question ("Not now" turns it off), so the
      // entry is turned on after it.
      expect(await shownVersion(before)).toBe(`v${fixture.installedVersion}`);
      expect(await host(before, "launch_at_login_set", { enabled: true })).toMatchObject({ enabled: true });
      const [first] = installedCopies(home);
      expect(first).toBeDefined();

      const offer = await host<Record<string, unknown>>(before, "app_update_check");
      expect(offer).toMatchObject({ version: fixture.releaseVersion });
      expect(started.asked).toEqual([`/app/update/linux/${machine()}/${fixture.installedVersion}`]);

      const installed = await before.run<{
        result: Record<string, unknown>;
        progress: { received: number; total: number }[];
      }>(`
        ${HOST_CALL}
        const progress = [];
        const onEvent = (event) => {
          if (event.detail && event.detail.event === "vornix://update-progress") progress.push(event.detail.payload);
        };
        window.addEventListener("vornix:host-event", onEvent);
        try {
          const result = await hostCall("app_update_download_and_install");
          await new Promise((resolve) => setTimeout(resolve, 0));
          return { result, progress };
        } finally {
          window.removeEventListener("vornix:host-event", onEvent);
        }`);
      const size = readFileSync(archive).length;
      expect(installed.progress.length).toBeGreaterThan(1);
      expect(installed.progress.at(-1)).toEqual({ received: size, total: size });
      expect(readlinkSync(join(root, "current"))).toBe(fixture.releaseVersion);
      // The version it replaced stays for going back.
      expect(existsSync(join(root, fixture.installedVersion, "bin/vornix-workflow"))).toBe(true);

      await before.run(`${HOST_CALL} setTimeout(() => hostCall("app_update_relaunch").catch(() => {}), 50);`);
      const relaunched = await until(() => {
        const copies = installedCopies(home);
        return copies.length === 1 && copies[0]!.pid !== first!.pid ? copies[0] : undefined;
      }, "the relaunched copy");
      expect(relaunched.exe).toBe(join(root, fixture.releaseVersion, "bin/vornix-workflow"));
      await before.close().catch(() => {});

      // The launcher starts the new version; its interface shows the version it runs.
      const after = await openAppWindow(env, launcher);
      windows.push(after);
      expect(await shownVersion(after)).toBe(`v${fixture.releaseVersion}`);
      expect(await host(after, "app_host_info")).toMatchObject({
        version: fixture.releaseVersion,
        installation: "per_user",
      });
      // The launch-at-login entry still starts the app through the launcher, so it needs no repair.
      expect(await host(after, "launch_at_login_status")).toMatchObject({ enabled: true, needsRepair: false });
      const entry = readFileSync(join(home, ".config/autostart", `${APP_ID}.desktop`), "utf8");
      const exec = /^Exec="?([^"\s]+)"?/m.exec(entry)?.[1] ?? "";
      expect(exec).toBe(launcher);
      expect(realpathSync(exec)).toBe(relaunched.exe);
      await after.close().catch(() => {});

      // A second start through the launcher ends with 0 and leaves the one running copy.
      execFileSync(launcher, [], { env: shellEnv, timeout: 30_000, stdio: "ignore" });
      expect(installedCopies(home).map(({ pid }) => pid)).toEqual([relaunched.pid]);
    } finally {
      for (const window of windows) await window.close().catch(() => {});
      await endInstalledCopies(home);
      await new Promise<void>((resolve) => (hub ? hub.close(() => resolve()) : resolve()));
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    }
  }, 240_000);
});
