// `make bench`: the app's sync, verification, launch and command rate against plain tools, in
// one run on this machine. The loopback app (tests/window/build-loopback-app.sh) syncs a
// synthetic catalog of 1,000 files / 50 MiB from the loopback hub in its real window, driven
// through WebKitWebDriver and timed in the page; curl, sha256sum, cp, rsync and a bare WebKitGTK
// window (bench/bare_window.c; its command loop also driven through WebKitWebDriver in turns with
// the app's) do the same work beside it, the runs alternating. Medians of
// BENCH_RUNS (3) runs, their ratios and the goals are printed and written to build/reports/bench.json.
// Runs under tools/with-session.sh (a display and a D-Bus session).
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";

import { memoryStorage } from "../ui/lib/storage";
import { startHubServer, type HubServer } from "../tests/support/hubServer";
import { openAppWindow, REPO_ROOT, type AppWindow } from "../tests/support/webkitDriver";
import { bareWindowCommandRate, plainToolsRun, type BaselineRun } from "./baselines";
import { demoShape, FILE_COUNT, generateCatalog, manifestWithCatalog, TOTAL_BYTES, type Catalog } from "./catalog";
import { measureLaunch, waitQuiet, type LaunchFigures } from "./processes";

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const COMMANDS = 10_000;
/** The calls of one turn when the app's command loop and the bare window's take turns. */
const COMMANDS_PER_TURN = 2_000;
const IDLE_AFTER_MS = 10_000;
/** How long "Synced" must hold before a sync counts as done. */
const SETTLED_MS = 500;
const LOOPBACK = join(REPO_ROOT, "build/loopback");
const APP = join(LOOPBACK, "vornix-workflow-automation");
const BARE_WINDOW = join(LOOPBACK, "bench/bench-bare-window");
const FIRST_PAINT = join(LOOPBACK, "bench/bench-first-paint");
const REPORT = join(REPO_ROOT, "build/reports/bench.json");

let hub: HubServer;
let work: string;
let catalog: Catalog;

/** The environment the window tests give the app: a fresh home of its own. */
function homeEnv(home: string): NodeJS.ProcessEnv {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
  };
}

/** Removes a folder; one a session's document portal still holds mounted is left for the system. */
function removeLater(dir: string): void {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  } catch {
    // EBUSY: the portal unmounts it when it ends
  }
}

const median = (values: number[]): number => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function filesBelow(dir: string): string[] {
  try {
    return readdirSync(dir, { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => join(entry.parentPath, entry.name));
  } catch {
    return [];
  }
}

// Page-side helpers. A watcher tests its condition right after each change of the page that can
// alter it (a MutationObserver) and notes the page time it first holds, until the step is reset.
// A timer polling the page instead notes a change late: the page's timers wait while it is busy,
// by up to 20 ms in a no-op sync, which would count against the app.
// A reset ends the watchers of the step before.
const WATCH = `window.__benchReset = () => { window.__bench = {}; window.__benchStep = (window.__benchStep || 0) + 1; };
  window.__benchReset();
  // The changes a watcher looks at: the sync status, or (TEXT) any text or element.
  window.__benchStatusChanges = { subtree: true, childList: true, attributeFilter: ["data-status"] };
  window.__benchTextChanges = { subtree: true, childList: true, characterData: true };
  // Calls check now and after every such change until it answers true or the step is reset.
  window.__benchOnChange = (check, changes) => {
    const step = window.__benchStep;
    const done = () => step !== window.__benchStep || check();
    if (done()) return;
    const observer = new MutationObserver(() => {
      if (done()) observer.disconnect();
    });
    observer.observe(document.documentElement, changes);
  };
  window.__benchWatch = (name, condition, changes = window.__benchStatusChanges) => {
    window.__benchOnChange(() => {
      let value = false;
      try { value = condition(); } catch (error) { value = false; }
      if (value) {
        window.__bench[name] = performance.now();
        window.__bench[name + "Text"] = document.querySelector(".sync-panel")?.innerText;
      }
      return value;
    }, changes);
  };
  window.__benchStatus = () => document.querySelector(".sync-panel")?.dataset.status;
  // A full sync shows "Synced" after its managed files and again after the projects; it is done
  // when the status has stayed "Synced" for quietMs. Notes when it last turned "Synced".
  window.__benchSettled = (name, ready, quietMs) => {
    const step = window.__benchStep;
    let last = window.__benchStatus();
    let since = performance.now();
    let started = last === "syncing";
    window.__benchOnChange(() => {
      const status = window.__benchStatus();
      if (status !== last) {
        last = status;
        since = performance.now();
      }
      if (status === "syncing") started = true;
      return window.__bench[name] !== undefined;
    }, window.__benchStatusChanges);
    const tick = () => {
      if (step !== window.__benchStep) return;
      if (started && ready() && last === "synced" && performance.now() - since >= quietMs) {
        window.__bench[name] = since;
        window.__bench[name + "Text"] = document.querySelector(".sync-panel")?.innerText;
      } else setTimeout(tick, 5);
    };
    tick();
  };`;

/** Waits (polling from outside, 4 times a second) until the page noted `name`; its page time. */
async function noted(app: AppWindow, name: string, timeoutMs: number): Promise<number> {
  try {
    await app.waitFor(
      `window.__bench && (window.__bench.${name} !== undefined || window.__bench.failed !== undefined)`,
      timeoutMs,
    );
  } catch (error) {
    const page = await app.run<string>(`return location.pathname + ": " + document.body.innerText.slice(0, 400);`);
    throw new Error(`${String(error)}; the page shows ${page}`);
  }
  // WebDriver hands an undefined member back as null.
  const { value, failed } = await app.run<{ value: number; failed: number | null }>(
    `return { value: window.__bench.${name}, failed: window.__bench.failed };`,
  );
  if (failed !== null && failed !== undefined) {
    throw new Error(`sync failed: ${await app.run<string>(`return window.__bench.failedText;`)}`);
  }
  return value;
}

const FILL = `const [label, value] = args;
  const target = [...document.querySelectorAll("label")].find((element) => element.textContent.trim() === label);
  const input = document.getElementById(target.htmlFor);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));`;

interface AppRun {
  freshInstallMs: number;
  noopSyncMs: number;
  verifyMs: number;
  verifyOutcome: string;
  commandsPerSecond: number;
  /** The app's rate and the bare window's, measured in turns (interleavedCommandRates). */
  interleaved: { app: number; bare: number };
}

/** Page script defining `__benchCalls(count)`: awaits `call` count times in a row; the time taken, in ms. */
function timedCalls(call: string): string {
  return `window.__benchCalls = async (count) => {
    const start = performance.now();
    for (let i = 0; i < count; i += 1) await ${call};
    return performance.now() - start;
  };`;
}

/** One fresh app: sign in and first sync, a no-op "Sync now", Verify & Repair, the command loop. */
async function appRun(): Promise<AppRun> {
  const app = await openAppWindow({}, APP);
  try {
    await app.waitFor(`document.querySelector("input[type=email]") && document.querySelector("button[type=submit]")`);
    await app.run(`const notNow = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Not now");
                   if (notNow) notNow.click();`);
    await app.run(FILL, "Email", "demo@vornixlabs.com");
    await app.run(FILL, "Password", "demoflow426");
    const skills = join(app.home, ".codex/skills");
    expect(filesBelow(skills)).toEqual([]);

    await app.run(`${WATCH}
      window.__bench.signIn = performance.now();
      document.querySelector("button[type=submit]").click();
      window.__benchWatch("failed", () => window.__benchStatus() === "failed");
      window.__benchSettled("installed", () => location.pathname === "/", ${SETTLED_MS});`);
    const installed = await noted(app, "installed", 600_000);
    const freshInstallMs = installed - (await app.run<number>(`return window.__bench.signIn;`));
    expect(filesBelow(skills).filter((path) => path.includes("/bench/")).length).toBe(catalog.files.length);

    // Each step starts once the app is quiet again: what the step before left behind (its report
    // to the hub, the pages reloading, collected garbage) is not counted against the next one.
    // No-op "Sync now": the sidebar goes to "Syncing" and back to "Synced", after the projects too.
    await waitQuiet(process.pid);
    await app.run(`window.__benchReset();
      window.__benchWatch("failed", () => window.__benchStatus() === "failed");
      window.__benchSettled("resynced", () => true, ${SETTLED_MS});
      window.__bench.click = performance.now();
      document.querySelector(".sync-panel__action").click();`);
    const resynced = await noted(app, "resynced", 600_000);
    const noopSyncMs = resynced - (await app.run<number>(`return window.__bench.click;`));

    // Verify & Repair on the settings page, nothing to repair: until its outcome shows.
    await app.run(`history.pushState({}, "", "/settings"); dispatchEvent(new PopStateEvent("popstate"));`);
    const ROW = `[...document.querySelectorAll(".settings-row")].find((row) => row.querySelector(".settings-row__title")?.textContent === "Verify & Repair")`;
    await app.waitFor(`${ROW}?.querySelector("button:not([disabled])")`);
    await waitQuiet(process.pid);
    await app.run(`window.__benchReset();
      const row = ${ROW};
      const button = row.querySelector("button");
      window.__benchWatch("running", () => button.textContent !== "Verify", window.__benchTextChanges);
      window.__benchWatch(
        "verified",
        () => window.__bench.running !== undefined && button.textContent === "Verify",
        window.__benchTextChanges,
      );
      // Clicked once the button takes it: not while a sync runs.
      const go = () => {
        if (button.disabled || window.__benchStatus() !== "synced") return setTimeout(go, 5);
        window.__bench.click = performance.now();
        button.click();
      };
      go();`);
    const verified = await noted(app, "verified", 600_000);
    const verifyMs = verified - (await app.run<number>(`return window.__bench.click;`));
    const verifyOutcome = await app.run<string>(
      `const row = ${ROW}; return row.querySelector(".settings-row__text").innerText.split("\\n").filter((line) => line.trim() !== "").pop();`,
    );

    // Sequential cheap commands from the page, through the bridge events the interface uses:
    // fs_exists of a fixed path.
    await waitQuiet(process.pid);
    await app.run(`window.__benchReset();
       let settle = () => undefined;
       document.addEventListener("vornix:answer", (event) => {
         if (event.detail.startsWith("bench\\n")) settle();
       });
       const detail = "bench\\n" + JSON.stringify({ command: "fs_exists", args: { path: "~/.codex" } });
       const call = () => new Promise((resolve) => {
         settle = resolve;
         document.dispatchEvent(new CustomEvent("vornix:call", { cancelable: true, detail }));
       });
       ${timedCalls("call()")}`);
    // Warmed up first, like the bare window's loop: the page's compiler settles before the clock starts.
    await app.run(`await window.__benchCalls(1000);`);
    const commandsPerSecond =
      (COMMANDS / (await app.run<number>(`return window.__benchCalls(args[0]);`, COMMANDS))) * 1000;
    const interleaved = await interleavedCommandRates(app);
    return { freshInstallMs, noopSyncMs, verifyMs, verifyOutcome, commandsPerSecond, interleaved };
  } finally {
    await app.close();
  }
}

/**
 * The app's command loop and the bare window's, both driven through WebKitWebDriver and run in
 * turns of COMMANDS_PER_TURN calls with both windows open: whatever the machine does meanwhile
 * (how busy its other processes keep the cores, which is what a loop of wake-ups across processes
 * feels most) falls on both alike. The app's page has `__benchCalls` defined and warmed up.
 */
async function interleavedCommandRates(app: AppWindow): Promise<{ app: number; bare: number }> {
  const bare = await openAppWindow({}, BARE_WINDOW);
  try {
    await bare.waitFor(`document.body && document.body.textContent.includes("bare web view")`);
    await bare.run(`const handler = window.webkit.messageHandlers.bench;
       const message = { command: "fs_exists", args: { path: "/" } };
       ${timedCalls("handler.postMessage(message)")}
       await window.__benchCalls(1000);`);
    await waitQuiet(process.pid);
    const ms = { app: 0, bare: 0 };
    for (let turn = 0; turn < COMMANDS / COMMANDS_PER_TURN; turn += 1) {
      const order = turn % 2 === 0 ? (["app", "bare"] as const) : (["bare", "app"] as const);
      for (const side of order) {
        ms[side] += await (side === "app" ? app : bare).run<number>(
          `return window.__benchCalls(args[0]);`,
          COMMANDS_PER_TURN,
        );
      }
    }
    return { app: (COMMANDS / ms.app) * 1000, bare: (COMMANDS / ms.bare) * 1000 };
  } finally {
    await bare.close();
  }
}

type Baselines = BaselineRun & { commandsPerSecond: number };

/** The plain tools in a folder of their own, then the bare window's command loop. */
async function baselineRun(index: number): Promise<Baselines> {
  const root = join(work, `baseline-${index}`);
  const urls = await Promise.all(catalog.files.map((file) => hub.artifactUrl(file.logicalPath)));
  const tools = await plainToolsRun(catalog, urls, root);
  const home = mkdtempSync(join(work, "bare-"));
  const commandsPerSecond = await bareWindowCommandRate(BARE_WINDOW, COMMANDS, homeEnv(home));
  rmSync(home, { recursive: true, force: true });
  return { ...tools, commandsPerSecond };
}

async function launchRun(program: string): Promise<LaunchFigures> {
  const home = mkdtempSync(join(work, "launch-"));
  try {
    return await measureLaunch(
      join(REPO_ROOT, "tools/with-session.sh"),
      FIRST_PAINT,
      program,
      homeEnv(home),
      IDLE_AFTER_MS,
    );
  } finally {
    removeLater(home);
  }
}

interface Row {
  work: string;
  unit: string;
  app: number[];
  baselineName: string;
  baseline: number[];
  goal: string;
  /** Larger is better (a rate): the ratio is app / baseline and the goal a minimum. */
  higherIsBetter?: boolean;
}

function tableOf(rows: Row[]): { text: string; json: unknown[] } {
  const json = rows.map((row) => {
    const app = median(row.app);
    const baseline = median(row.baseline);
    const ratio = app / baseline;
    const bound = Number(/[\d.]+/.exec(row.goal)![0]);
    return {
      work: row.work,
      unit: row.unit,
      app: { median: app, samples: row.app },
      baseline: { tool: row.baselineName, median: baseline, samples: row.baseline },
      ratio,
      goal: row.goal,
      met: row.higherIsBetter ? ratio >= bound : ratio <= bound,
    };
  });
  const format = (value: number, unit: string): string =>
    unit === "ms" ? `${(value / 1000).toFixed(2)} s` : `${value.toFixed(0)} ${unit}`;
  const lines = [
    "| work | the app | plain baseline | ratio | goal |",
    "|---|---|---|---|---|",
    ...json.map(
      (row) =>
        `| ${row.work} | ${format(row.app.median, row.unit)} | ${row.baseline.tool}: ${format(row.baseline.median, row.unit)} | ` +
        `${row.ratio.toFixed(2)}× | ${row.goal}${row.met ? " (met)" : ""} |`,
    ),
  ];
  return { text: lines.join("\n"), json };
}

/** What is missing for the bench, or null. */
function missing(): string | null {
  for (const path of ["/usr/bin/WebKitWebDriver", APP, BARE_WINDOW, FIRST_PAINT]) {
    if (!existsSync(path)) return `${path} is not built or installed (make bench builds it)`;
  }
  return process.env.DISPLAY ? null : "no display (run through tools/with-session.sh)";
}

beforeAll(async () => {
  const reason = missing();
  if (reason !== null) throw new Error(reason);
  work = mkdtempSync(join(tmpdir(), "vornix-bench-"));
  const shape = demoShape();
  catalog = generateCatalog(join(work, "catalog"), shape.skills, FILE_COUNT - shape.files, TOTAL_BYTES);
  const port = Number(new URL(readFileSync(join(LOOPBACK, "hub-base-url"), "utf8").trim()).port);
  // The download URLs are signed by the hub below, started next.
  const rewrite = manifestWithCatalog(catalog, (logicalPath) => hub.artifactUrl(logicalPath));
  hub = await startHubServer({ port, hub: { storage: memoryStorage(), extraArtifacts: catalog.bytes }, rewrite });
}, 120_000);

afterAll(async () => {
  await hub?.close();
  if (work !== undefined) removeLater(work);
});

it("measures the app against plain baselines", async () => {
  const launches: { app: LaunchFigures[]; bare: LaunchFigures[] } = { app: [], bare: [] };
  for (let i = 0; i < RUNS; i += 1) {
    launches.app.push(await launchRun(APP));
    launches.bare.push(await launchRun(BARE_WINDOW));
  }
  const apps: AppRun[] = [];
  const baselines: Baselines[] = [];
  for (let i = 0; i < RUNS; i += 1) {
    apps.push(await appRun());
    baselines.push(await baselineRun(i));
  }
  const paint = (figures: LaunchFigures[]): number[] => figures.map((f) => f.firstPaintMs ?? Number.NaN);
  const rows: Row[] = [
    {
      work: 'fresh install (sign-in click → "Synced")',
      unit: "ms",
      app: apps.map((run) => run.freshInstallMs),
      baselineName: "curl (one keep-alive connection) + sha256sum -c + cp -a",
      baseline: baselines.map((run) => run.freshInstallMs),
      goal: "≤ 3×",
    },
    {
      work: 'no-op "Sync now"',
      unit: "ms",
      app: apps.map((run) => run.noopSyncMs),
      baselineName: "rsync -a no-op",
      baseline: baselines.map((run) => run.noopSyncMs),
      goal: "≤ 1.5×",
    },
    {
      work: "Verify & Repair with nothing to repair",
      unit: "ms",
      app: apps.map((run) => run.verifyMs),
      baselineName: "sha256sum over the installed files",
      baseline: baselines.map((run) => run.verifyMs),
      goal: "≤ 1.0×",
    },
    {
      work: "launch → sign-in page drawn on screen",
      unit: "ms",
      app: paint(launches.app),
      baselineName: "bare WebKitGTK 4.1 window",
      baseline: paint(launches.bare),
      goal: "≤ 1.1×",
    },
    {
      work: "idle memory 10 s after launch (PSS: UI + web + network)",
      unit: "MiB",
      app: launches.app.map((f) => f.idleMib),
      baselineName: "bare WebKitGTK 4.1 window",
      baseline: launches.bare.map((f) => f.idleMib),
      goal: "≤ 1.1×",
    },
    {
      work: `${COMMANDS.toLocaleString("en")} sequential cheap commands from the page`,
      unit: "/s",
      app: apps.map((run) => run.commandsPerSecond),
      baselineName: "bare window's message handler",
      baseline: baselines.map((run) => run.commandsPerSecond),
      goal: "≥ 1.0×",
      higherIsBetter: true,
    },
    {
      work: `${COMMANDS.toLocaleString("en")} cheap commands, both windows driven, in turns of ${COMMANDS_PER_TURN.toLocaleString("en")}`,
      unit: "/s",
      app: apps.map((run) => run.interleaved.app),
      baselineName: "bare window's message handler",
      baseline: apps.map((run) => run.interleaved.bare),
      goal: "≥ 1.0×",
      higherIsBetter: true,
    },
  ];
  const table = tableOf(rows);
  const totalBytes = catalog.files.reduce((sum, file) => sum + file.size, 0);
  mkdirSync(join(REPO_ROOT, "build/reports"), { recursive: true });
  writeFileSync(
    REPORT,
    `${JSON.stringify(
      {
        generatedAt: new Date().toISOString(),
        runs: RUNS,
        catalog: { files: FILE_COUNT, syntheticFiles: catalog.files.length, syntheticBytes: totalBytes },
        processes: { app: launches.app[0]?.processes, bare: launches.bare[0]?.processes },
        verifyOutcome: apps.map((run) => run.verifyOutcome),
        rows: table.json,
      },
      null,
      2,
    )}\n`,
  );
  console.log(`\n${table.text}\n\nWritten to ${REPORT}`);
}, 1_800_000);
