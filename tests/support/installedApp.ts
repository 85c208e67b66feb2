// A per-user installation under a temporary HOME, as the window tests of installed copies see it.
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { join } from "node:path";

/** The environment of an app installed below `home` (its XDG folders inside it). */
export function installedAppEnv(home: string): Record<string, string> {
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
  };
}

/** The processes running a program from the installation below `home`, with their program. */
export function installedCopies(home: string): { pid: number; exe: string }[] {
  const root = join(home, ".local/lib/vornix-workflow");
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .flatMap((pid) => {
      try {
        const exe = readlinkSync(`/proc/${pid}/exe`);
        return exe.startsWith(root) ? [{ pid: Number(pid), exe }] : [];
      } catch {
        return [];
      }
    });
}

/** The processes started with `home` as their HOME: the installed copies and their WebKit helpers. */
function processesOfHome(home: string): number[] {
  const marker = `\0HOME=${home}\0`;
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry) && Number(entry) !== process.pid)
    .filter((pid) => {
      try {
        return `\0${readFileSync(`/proc/${pid}/environ`, "latin1")}`.includes(marker);
      } catch {
        return false;
      }
    })
    .map(Number);
}

/**
 * Ends the copies still running from the installation below `home`, and every helper process that
 * shares their HOME (the web processes write caches there for a moment after the app ends), and
 * waits until they are gone.
 */
export async function endInstalledCopies(home: string): Promise<void> {
  const running = (): number[] => [
    ...new Set([...installedCopies(home).map(({ pid }) => pid), ...processesOfHome(home)]),
  ];
  const signal = (name: NodeJS.Signals): void => {
    for (const pid of running()) {
      try {
        process.kill(pid, name);
      } catch {
        // already gone
      }
    }
  };
  signal("SIGTERM");
  const deadline = Date.now() + 5_000;
  while (running().length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  signal("SIGKILL");
  const killed = Date.now() + 2_000;
  while (running().length > 0 && Date.now() < killed) await new Promise((r) => setTimeout(r, 50));
}

/** Polls `probe` until it gives a value. */
export async function until<T>(probe: () => T | undefined, what: string, timeoutMs = 60_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}
