import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DEMO_HUB_BASE_URL, createSyncHarness, freshDemo } from "../../tests/support/syncHarness";
import type { DemoBackend } from "../demo/demoBackend";
import type { DemoHub } from "../demo/demoHub";
import { createLocaleStore } from "../i18n/translator";
import { startSyncScheduler, SYNC_INTERVAL_MS } from "./scheduler";
import { createSyncStatusStore } from "./status";

const BASE_URL = DEMO_HUB_BASE_URL;

let hub: DemoHub;
let backend: DemoBackend;

beforeEach(() => {
  ({ hub, backend } = freshDemo());
});

describe("sync scheduler and status bar", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function host() {
    const states: [string, boolean][] = [];
    let handler: (() => void) | undefined;
    return {
      states,
      raise: () => handler?.(),
      operations: {
        onSyncNow: (next: () => void) => {
          handler = next;
          return () => {
            handler = undefined;
          };
        },
        setSyncState: async (label: string, enabled: boolean) => {
          states.push([label, enabled]);
        },
      },
    };
  }

  async function scheduled(inHost: boolean) {
    const harness = await createSyncHarness({
      baseUrl: BASE_URL,
      handle: (request) => hub.handle(request),
      fileSystem: backend.fs,
      versionStore: backend.versions,
    });
    const syncNow = vi.fn(async () => undefined);
    const status = createSyncStatusStore();
    const locale = createLocaleStore({ preference: "en", platform: () => ({ languages: ["en"] }) });
    const bar = host();
    const stop = startSyncScheduler({
      runner: { syncNow, status },
      auth: harness.auth,
      host: bar.operations,
      isHost: () => inHost,
      locale,
    });
    return { harness, syncNow, status, locale, bar, stop };
  }

  it("outside the host: syncs after sign-in and every 30 minutes while signed in", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { harness, syncNow, stop } = await scheduled(false);
    expect(syncNow).not.toHaveBeenCalled();

    await harness.signIn();
    expect(syncNow).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(SYNC_INTERVAL_MS);
    expect(syncNow).toHaveBeenCalledTimes(2);

    await harness.auth.logout();
    vi.advanceTimersByTime(SYNC_INTERVAL_MS * 2);
    expect(syncNow).toHaveBeenCalledTimes(2);
    stop();
  });

  it("inside the host: no timer of its own; the host's sync-now event syncs while signed in", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { harness, syncNow, bar, stop } = await scheduled(true);
    bar.raise();
    expect(syncNow).not.toHaveBeenCalled();

    await harness.signIn();
    expect(syncNow).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(SYNC_INTERVAL_MS * 3);
    expect(syncNow).toHaveBeenCalledTimes(1);
    bar.raise();
    expect(syncNow).toHaveBeenCalledTimes(2);

    stop();
    bar.raise();
    expect(syncNow).toHaveBeenCalledTimes(2);
  });

  it("keeps the status-bar label and sync-enabled flag in step with sign-in, status and language", async () => {
    const { harness, status, locale, bar, stop } = await scheduled(true);
    expect(bar.states).toEqual([["Sync: Sign in required", false]]);

    await harness.signIn();
    status.startSync();
    status.setProgress(0.5);
    status.markSynced();
    locale.setPreference("zh-CN");
    status.markFailed("x");
    await harness.auth.logout();

    expect(bar.states).toEqual([
      ["Sync: Sign in required", false],
      ["Sync: Ready", true],
      ["Sync: Syncing 0%", false],
      ["Sync: Syncing 50%", false],
      ["Sync: Current", true],
      ["同步：已是最新", true],
      ["同步：需要处理", true],
      ["同步：需要登录", false],
    ]);
    stop();
  });
});
