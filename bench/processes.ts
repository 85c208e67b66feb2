// Launch measurements without hooks in the program: first paint through the X11 probe
// (bench/first_paint.c) and idle memory as PSS summed over the process and its children.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createInterface } from "node:readline";

/** The process and every descendant (WebKit's web and network processes are children of the UI process). */
export function processTree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The command name may hold spaces and parentheses: the parent id follows the last ")".
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(name)]);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i += 1) tree.push(...(children.get(tree[i]!) ?? []));
  return tree;
}

/** PSS in MiB summed over the process tree, with the names of the processes counted. */
export function pssOfTree(root: number): { mib: number; processes: string[] } {
  let kib = 0;
  const processes: string[] = [];
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      kib += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      processes.push(readFileSync(`/proc/${pid}/comm`, "utf8").trim());
    } catch {
      // gone meanwhile
    }
  }
  return { mib: kib / 1024, processes };
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Ends the processes (TERM, then KILL after 5 s) and waits until they are gone. */
export async function endProcesses(pids: number[]): Promise<void> {
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  const deadline = Date.now() + 5_000;
  while (pids.some(alive) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  for (const pid of pids.filter(alive)) process.kill(pid, "SIGKILL");
  while (pids.some(alive)) await new Promise((r) => setTimeout(r, 50));
}

export interface LaunchFigures {
  firstPaintMs: number | null;
  idleMib: number;
  processes: string[];
}

/**
 * Starts `program` through the first-paint probe in a desktop session of its own (display, D-Bus,
 * keyring: nothing left by an earlier run), reads its first frame's time, then the PSS of its
 * process tree `idleAfterMs` after the spawn, and ends it.
 */
export async function measureLaunch(
  withSession: string,
  probe: string,
  program: string,
  env: NodeJS.ProcessEnv,
  idleAfterMs: number,
): Promise<LaunchFigures> {
  const ownSession = { ...env };
  delete ownSession.VORNIX_SESSION_READY;
  delete ownSession.DISPLAY;
  const child = spawn(withSession, [probe, "--timeout", "60000", program], {
    env: ownSession,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const lines = createInterface({ input: child.stdout! });
  const first = await new Promise<string>((resolve, reject) => {
    // The session's own services may write to the same output: the probe's line is JSON.
    lines.on("line", (line) => {
      if (line.startsWith('{"pid":')) resolve(line);
    });
    child.once("exit", () => reject(new Error(`${program} ended before its first frame`)));
  });
  const reported = Date.now();
  const { pid, firstPaintMs } = JSON.parse(first) as { pid: number; firstPaintMs: number | null };
  const spawned = reported - (firstPaintMs ?? 60_000);
  await new Promise((r) => setTimeout(r, Math.max(0, spawned + idleAfterMs - Date.now())));
  const { mib, processes } = pssOfTree(pid);
  await endProcesses(processTree(pid));
  await new Promise((resolve) => (child.exitCode === null ? child.once("exit", resolve) : resolve(null)));
  return { firstPaintMs, idleMib: mib, processes };
}

/** CPU time (clock ticks, user + system) used so far by the processes. */
function cpuTicks(pids: number[]): number {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks;
}

/**
 * Waits until the process tree has been quiet (under 2 clock ticks of CPU, 2% of a core) for
 * half a second, or `timeoutMs` has passed: work a step leaves behind (reports, page reloads,
 * collected garbage) does not count against the next step.
 */
export async function waitQuiet(root: number, timeoutMs = 15_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  let before = cpuTicks(processTree(root));
  while (Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const now = cpuTicks(processTree(root));
    if (now - before < 2) return;
    before = now;
  }
}
