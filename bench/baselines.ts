// The plain baselines, run on the same files as the app: curl over one keep-alive connection +
// sha256sum -c + cp -a (fresh install), rsync -a with nothing to copy (no-op sync), sha256sum over
// the installed files (verification), and the bare WebKitGTK window's own message loop.
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { promisify } from "node:util";

import type { Catalog } from "./catalog";

// Asynchronous, so that a hub in this process keeps answering while a tool runs.
const command = promisify(execFile);

async function timed(body: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await body();
  return performance.now() - start;
}

export interface BaselineRun {
  freshInstallMs: number;
  noopSyncMs: number;
  verifyMs: number;
}

/** Runs the tools in `root` (a folder of their own, removed afterwards) on the catalog's download URLs. */
export async function plainToolsRun(catalog: Catalog, urls: string[], root: string): Promise<BaselineRun> {
  const downloads = join(root, "downloads");
  const installed = join(root, "installed");
  const mirror = join(root, "mirror");
  mkdirSync(downloads, { recursive: true });
  // One curl process fetching every URL in turn: one keep-alive connection to the hub.
  const config = join(root, "curl.config");
  const entries = catalog.files.map((file, i) => `url = "${urls[i]}"\noutput = "${join(downloads, file.name)}"\n`);
  writeFileSync(config, `silent\nshow-error\nfail\n${entries.join("")}`);
  writeFileSync(join(downloads, "SHA256SUMS"), readFileSync(join(catalog.dir, "SHA256SUMS")));
  const freshInstallMs = await timed(async () => {
    await command("curl", ["--config", config]);
    await command("sha256sum", ["-c", "--quiet", "SHA256SUMS"], { cwd: downloads });
    await command("cp", ["-a", downloads, installed]);
  });
  await command("rsync", ["-a", `${installed}/`, `${mirror}/`]);
  const noopSyncMs = await timed(() => command("rsync", ["-a", `${installed}/`, `${mirror}/`]));
  const names = catalog.files.map((file) => file.name);
  const verifyMs = await timed(() => command("sha256sum", names, { cwd: installed, maxBuffer: 1 << 24 }));
  rmSync(root, { recursive: true, force: true });
  return { freshInstallMs, noopSyncMs, verifyMs };
}

/** The bare window's page sending `count` messages one after another; messages per second. */
export async function bareWindowCommandRate(
  bareWindow: string,
  count: number,
  env: NodeJS.ProcessEnv,
): Promise<number> {
  const { stdout } = await command(bareWindow, ["--loop", String(count)], { env });
  const loop = JSON.parse(stdout.trim().split("\n").pop()!) as { count: number; ms: number };
  return (loop.count / loop.ms) * 1000;
}
