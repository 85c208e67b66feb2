import { describe, expect, it } from "vitest";
import { createUpdateStore } from "./updateStore";
import { createDemoUpdateAdapter, createDownloadProgress } from "./updaters";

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
