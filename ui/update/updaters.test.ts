import { describe, expect, it } from "vitest";
import { createUpdateStore } from "./updateStore";
import {
  createDemoUpdateAdapter,
  createDownloadProgress,
  createHostUpdateAdapter,
  NO_DOWNLOADED_UPDATE_MESSAGE,
  NO_PENDING_DOWNLOAD_MESSAGE,
  UPDATE_PROGRESS_EVENT,
  type HostUpdaterBridge,
} from "./updaters";

const RUNNING = "0.1.10";

describe("demo update adapter", () => {
  it("offers the configured update, needs it for download and install, and forgets it", async () => {
    const adapter = createDemoUpdateAdapter("0.2.0");
    await expect(adapter.download(() => {})).rejects.toThrow("No pending update to download");
    expect(await adapter.check(null)).toEqual({ version: "0.2.0", notes: "Mock update for local UI testing" });
    const fractions: number[] = [];
    await adapter.download((fraction) => fractions.push(fraction));
    expect(fractions).toEqual([0, 1]);
    await adapter.install();
    await expect(adapter.install()).rejects.toThrow("No downloaded update to install");
    await adapter.check(null);
    adapter.resetSession();
    await expect(adapter.download(() => {})).rejects.toThrow("No pending update to download");
  });

  it("offers nothing without a configured version, so a demo run is up to date", async () => {
    const store = createUpdateStore({
      adapter: createDemoUpdateAdapter(null),
      runningVersion: RUNNING,
      accessToken: () => null,
    });
    await store.check();
    expect(store.getState().status).toBe("up_to_date");
  });

  it("runs the demo update through install", async () => {
    const store = createUpdateStore({
      adapter: createDemoUpdateAdapter("0.1.11"),
      runningVersion: RUNNING,
      accessToken: () => null,
    });
    await store.check();
    await store.install();
    expect(store.getState()).toMatchObject({ status: "installing", progress: 1 });
  });
});

describe("host updater download progress", () => {
  const cases: [string, Parameters<ReturnType<typeof createDownloadProgress>>[0][], number[]][] = [
    [
      "known length",
      [
        { event: "started", contentLength: 200 },
        { event: "progress", chunkLength: 50 },
        { event: "progress", chunkLength: 150 },
        { event: "finished" },
      ],
      [0, 0.25, 1, 1],
    ],
    [
      "unknown length",
      [{ event: "started", contentLength: null }, { event: "progress", chunkLength: 50 }, { event: "finished" }],
      [0, 0, 1],
    ],
  ];
  it.each(cases)("reports fractions with a %s", (_name, events, expected) => {
    const fractions: number[] = [];
    const onEvent = createDownloadProgress((fraction) => fractions.push(fraction));
    for (const event of events) onEvent(event);
    expect(fractions).toEqual(expected);
  });
});

describe("host update adapter", () => {
  /** A stand-in for the host's updater commands and its progress events. */
  function fakeHost(answers: { check?: unknown; install?: () => Promise<unknown> } = {}) {
    const calls: [string, unknown][] = [];
    const listeners = new Set<(payload: unknown) => void>();
    const emit = (payload: unknown): void => {
      for (const listener of [...listeners]) listener(payload);
    };
    const bridge: HostUpdaterBridge = {
      invoke: (async (command: string, args?: Record<string, unknown>) => {
        calls.push([command, args ?? {}]);
        if (command === "app_update_check") return answers.check ?? null;
        if (command === "app_update_download_and_install") {
          emit({ received: 0, total: 400 });
          emit({ received: 100, total: 400 });
          emit({ received: 400, total: 400 });
          return (await answers.install?.()) ?? { version: "0.2.0" };
        }
        return null;
      }) as HostUpdaterBridge["invoke"],
      listen: (<T>(name: string, handler: (payload: T) => void) => {
        expect(name).toBe(UPDATE_PROGRESS_EVENT);
        const listener = handler as (payload: unknown) => void;
        listeners.add(listener);
        return () => listeners.delete(listener);
      }) as HostUpdaterBridge["listen"],
    };
    return { bridge, calls, listeners };
  }

  it("checks with the token, downloads and installs with progress, then relaunches", async () => {
    const host = fakeHost({ check: { version: "0.2.0", notes: "Faster sync.", url: "https://x", size: 400 } });
    const store = createUpdateStore({
      adapter: createHostUpdateAdapter(host.bridge),
      runningVersion: RUNNING,
      accessToken: () => "token-1",
    });
    await store.check();
    expect(store.getState()).toMatchObject({ status: "available", availableVersion: "0.2.0", notes: "Faster sync." });
    const progress: (number | null)[] = [];
    store.subscribe((state) => progress.push(state.progress));
    await store.install();
    expect(host.calls).toEqual([
      ["app_update_check", { accessToken: "token-1" }],
      ["app_update_download_and_install", { accessToken: "token-1" }],
      ["app_update_relaunch", {}],
    ]);
    expect(progress.filter((value, index) => value !== progress[index - 1])).toEqual([0, 0.25, 1]);
    expect(store.getState().status).toBe("installing");
    expect(host.listeners.size).toBe(0);
  });

  it("reports no update as up to date, and the host's refusal as the failure", async () => {
    const none = fakeHost({ check: null });
    const upToDate = createUpdateStore({
      adapter: createHostUpdateAdapter(none.bridge),
      runningVersion: RUNNING,
      accessToken: () => null,
    });
    await upToDate.check();
    expect(upToDate.getState().status).toBe("up_to_date");

    const refused = "The update's signature does not match the downloaded archive.";
    const host = fakeHost({
      check: { version: "0.2.0", notes: null },
      install: () => Promise.reject(new Error(refused)),
    });
    const store = createUpdateStore({
      adapter: createHostUpdateAdapter(host.bridge),
      runningVersion: RUNNING,
      accessToken: () => null,
    });
    await store.check();
    await store.install();
    expect(store.getState()).toMatchObject({ status: "failed", errorMessage: refused, availableVersion: "0.2.0" });
    expect(host.calls.map(([command]) => command)).not.toContain("app_update_relaunch");
    expect(host.listeners.size).toBe(0);
  });

  it("needs a checked update, and forgets it when the session is reset", async () => {
    const host = fakeHost({ check: { version: "0.2.0" } });
    const adapter = createHostUpdateAdapter(host.bridge);
    await expect(adapter.download(() => {})).rejects.toThrow(NO_PENDING_DOWNLOAD_MESSAGE);
    await adapter.check(null);
    await expect(adapter.install()).rejects.toThrow(NO_DOWNLOADED_UPDATE_MESSAGE);
    adapter.resetSession();
    await expect(adapter.download(() => {})).rejects.toThrow(NO_PENDING_DOWNLOAD_MESSAGE);
  });

  it("drops a check answer that arrives after the session was reset, and refuses an answer of another shape", async () => {
    const host = fakeHost({ check: { version: "0.2.0" } });
    const adapter = createHostUpdateAdapter(host.bridge);
    const late = adapter.check(null);
    adapter.resetSession();
    expect(await late).toBeNull();
    const odd = createHostUpdateAdapter(fakeHost({ check: { release: "0.2.0" } }).bridge);
    await expect(odd.check(null)).rejects.toThrow("not an update");
  });
});
