// The bridge in the real app window: JSON calls, the raw-body path for bytes, and its cost.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  FAST_TIMER_APP,
  HOST_CALL,
  LOOK_AT_ONCE,
  openAppWindow,
  windowTestsAvailable,
  type AppWindow,
} from "../support/webkitDriver";

const unavailable = windowTestsAvailable();

describe.skipIf(unavailable !== null)("bridge in the real window", () => {
  let app: AppWindow;

  beforeAll(async () => {
    app = await openAppWindow();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("answers JSON calls and rejects unknown commands with the host's text", async () => {
    const answers = await app.run<unknown[]>(
      `${HOST_CALL}
       return [await hostCall("sync_entry"), await hostCall("app_host_info"), await hostCall("version_store_list")];`,
    );
    expect(answers[0]).toBe("sync orchestration runs in the TypeScript engine via fs/version_store commands");
    expect(answers[1]).toMatchObject({ platform: "linux", version: "0.1.10" });
    expect(answers[2]).toEqual([]);
    const refused = await app.run<string>(
      `${HOST_CALL}
       try { await hostCall("project_fs_remove"); return "resolved"; } catch (error) { return error.message; }`,
    );
    expect(refused).toBe('Command "project_fs_remove" is not in the command table.');
  });

  it("answers the top frame only: the handler is out of the page's reach and a child frame has no bridge", async () => {
    const seen = await app.run<Record<string, unknown>>(
      `const frame = document.createElement("iframe");
       document.body.appendChild(frame);
       try {
         const child = frame.contentDocument;
         const taken = !child.dispatchEvent(new CustomEvent("vornix:call", {
           cancelable: true, detail: '1\\n{"command":"sync_entry","args":{}}' }));
         return {
           pageHandler: typeof window.webkit?.messageHandlers?.vornix,
           childHandler: typeof frame.contentWindow.webkit?.messageHandlers?.vornix,
           childTaken: taken,
           childPresence: !child.dispatchEvent(new CustomEvent("vornix:host", { cancelable: true })),
           topPresence: !document.dispatchEvent(new CustomEvent("vornix:host", { cancelable: true })),
         };
       } finally {
         frame.remove();
       }`,
    );
    expect(seen).toEqual({
      pageHandler: "undefined",
      childHandler: "undefined",
      childTaken: false,
      childPresence: false,
      topPresence: true,
    });
  });

  it("answers the app's own commands beside the table: this Linux copy, which cannot update itself", async () => {
    const call = (command: string): Promise<unknown> =>
      app.run(
        `${HOST_CALL}
         try { return await hostCall(args[0]); } catch (error) { return { refused: error.message }; }`,
        command,
      );
    const osRelease = existsSync("/etc/os-release") ? readFileSync("/etc/os-release", "utf8") : "";
    const pretty = /^PRETTY_NAME="?([^"\n]*)"?$/m.exec(osRelease)?.[1];
    const buildFolder = "This copy runs from its build folder and cannot update itself; install it with make install.";
    expect(await call("app_host_info")).toEqual({
      platform: "linux",
      osVersion: pretty ?? "unknown",
      arch: process.arch === "arm64" ? "aarch64" : "x86_64",
      version: "0.1.10",
      installation: "build_folder",
      cannotUpdate: buildFolder,
    });
    // Nothing is downloaded or restarted for a copy that cannot update itself.
    expect(await call("app_update_download_and_install")).toEqual({ refused: buildFolder });
    expect(await call("app_update_relaunch")).toEqual({ refused: buildFolder });
  });

  it("answers a look at a path before the call's event ends, and in turn behind a call still waiting", async () => {
    // An answer that arrives while the "vornix:call" event is still being dispatched came through
    // the web process's direct channel; the message path answers later.
    // Each group starts once a look is answered at once, and runs without a pause, so no call of
    // the page's own comes between.
    const seen = await app.run<Record<string, unknown>>(
      `${LOOK_AT_ONCE}
       const answers = [];
       document.addEventListener("vornix:answer", (event) => {
         const [id, ok, ...rest] = event.detail.split("\\n");
         if (id.startsWith("direct-")) answers.push([id.slice(7), ok === "1" ? JSON.parse(rest.join("\\n")) : rest.join("\\n")]);
       });
       const send = (name, command, args) => {
         const detail = "direct-" + name + "\\n" + JSON.stringify({ command, args });
         document.dispatchEvent(new CustomEvent("vornix:call", { cancelable: true, detail }));
         return answers.some(([id]) => id === name);
       };
       const settled = (count) => new Promise((resolve) => {
         const check = () => (answers.length >= count ? resolve() : setTimeout(check, 5));
         check();
       });
       await lookAtOnce();
       const atOnce = {
         present: send("present", "fs_exists", { path: args[0] }),
         absent: send("absent", "fs_exists", { path: args[0] + "/none" }),
         noArgs: send("noArgs", "fs_exists", {}),
         notALook: send("notALook", "sync_entry", {}),
       };
       await settled(4);
       await lookAtOnce();
       const behind = { waiting: send("waiting", "version_store_list", {}), look: send("look", "fs_exists", { path: args[0] }) };
       await settled(6);
       return { atOnce, behind, answers, again: await lookAtOnce() };`,
      app.home,
    );
    expect(seen.atOnce).toEqual({ present: true, absent: true, noArgs: false, notALook: false });
    // A call on the message path was waiting: the look after it waited its turn.
    expect(seen.behind).toEqual({ waiting: false, look: false });
    expect(seen.again).toBe(true); // and at once again when nothing waits
    expect(seen.answers).toEqual([
      ["present", true],
      ["absent", false],
      ["noArgs", 'Invalid argument "path" for command "fs_exists": the key is missing.'],
      ["notALook", "sync orchestration runs in the TypeScript engine via fs/version_store commands"],
      ["waiting", []],
      ["look", true],
    ]);
  });

  it("carries bytes as a raw body and writes them unchanged", async (context) => {
    const probe = await app.run<string>(
      `${HOST_CALL}
       try { await hostCall("fs_exists", { path: "/" }); return "ok"; } catch (error) { return error.message; }`,
    );
    if (probe !== "ok") context.skip();
    // The file goes to memory-backed storage when there is some, so the figure is the
    // transport's and the write path's, not the disk's flush latency.
    const target = join(existsSync("/dev/shm") ? mkdtempSync("/dev/shm/vornix-") : app.home, "bytes.bin");
    const size = 1024 * 1024;
    // Median of 15 round trips of a 1 MiB fs_atomic_write through the raw-body transport.
    const timings = await app.run<number[]>(
      `const [target, size] = args;
       const bytes = new Uint8Array(size);
       for (let i = 0; i < size; i++) bytes[i] = (i * 31 + 7) & 255;
       const header = new TextEncoder().encode(JSON.stringify({ targetPath: target, fileMode: null }) + "\\n");
       const times = [];
       for (let round = 0; round < 15; round++) {
         const body = new Uint8Array(header.length + bytes.length);
         body.set(header); body.set(bytes, header.length);
         const start = performance.now();
         const response = await fetch("app://localhost/__vornix/invoke/fs_atomic_write?bytes=contents",
                                      { method: "POST", body });
         const answer = await response.json();
         if (answer.error) throw new Error(answer.error);
         times.push(performance.now() - start);
       }
       return times;`,
      target,
      size,
    );
    const written = readFileSync(target);
    rmSync(target);
    expect(written.length).toBe(size);
    expect(written.every((byte, i) => byte === ((i * 31 + 7) & 255))).toBe(true);
    const sorted = [...timings].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)] ?? Number.NaN;
    const reports = join(import.meta.dirname, "../../build/reports");
    mkdirSync(reports, { recursive: true });
    writeFileSync(join(reports, "bridge-1mib-write.json"), JSON.stringify({ medianMs: median, timings }, null, 2));
    console.log(`1 MiB fs_atomic_write from the page: median ${median.toFixed(1)} ms`);
  });
});

describe.skipIf(unavailable !== null || !existsSync(FAST_TIMER_APP))("sync-now timer in the real window", () => {
  it("delivers each event to every listener of the page", async () => {
    // This test build raises the event every 1.5 s instead of every 30 minutes.
    const app = await openAppWindow({}, FAST_TIMER_APP);
    try {
      const counts = await app.run<number[]>(
        `const counts = [0, 0];
         for (const i of [0, 1]) {
           window.addEventListener("vornix:host-event", (event) => {
             if (event.detail && event.detail.event === "vornix://sync-now") counts[i] += 1;
           });
         }
         await new Promise((resolve) => setTimeout(resolve, 4000));
         return counts;`,
      );
      expect(counts[0]).toBeGreaterThanOrEqual(1);
      expect(counts[1]).toBe(counts[0]);
    } finally {
      await app.close();
    }
  });
});
