import { describe, expect, it } from "vitest";

import { createTranslator } from "../i18n/translator";
import { createSyncStatusStore, INITIAL_SYNC_STATUS, statusBarLabel, type SyncStatusState } from "./status";

describe("sync status store", () => {
  it("moves through syncing, synced and failed, counting successes", () => {
    const store = createSyncStatusStore(() => "2026-01-01T00:00:00.000Z");
    const seen: string[] = [];
    store.subscribe((next) => seen.push(next.status));

    store.setProgress(0.5);
    expect(store.getState()).toEqual(INITIAL_SYNC_STATUS);

    store.startSync();
    store.setProgress(1.7);
    expect(store.getState().progress).toBe(1);
    store.setProgress(-2);
    expect(store.getState().progress).toBe(0);
    store.markSynced();
    expect(store.getState()).toEqual({
      status: "synced",
      lastSyncedAt: "2026-01-01T00:00:00.000Z",
      syncRevision: 1,
      progress: null,
      errorMessage: null,
    });

    store.startSync();
    store.markFailed("Sync failed");
    expect(store.getState()).toMatchObject({
      status: "failed",
      errorMessage: "Sync failed",
      progress: null,
      syncRevision: 1,
    });
    store.markSynced("2026-02-02T00:00:00.000Z");
    expect(store.getState()).toMatchObject({
      lastSyncedAt: "2026-02-02T00:00:00.000Z",
      syncRevision: 2,
      errorMessage: null,
    });
    store.reset();
    expect(store.getState()).toEqual(INITIAL_SYNC_STATUS);
    expect(seen).toEqual(["syncing", "syncing", "syncing", "synced", "syncing", "failed", "synced", "idle"]);
  });
});

describe("status-bar labels", () => {
  const state = (partial: Partial<SyncStatusState>): SyncStatusState => ({ ...INITIAL_SYNC_STATUS, ...partial });
  const cases: { name: string; signedIn: boolean; state: SyncStatusState; en: string; zh: string }[] = [
    {
      name: "signed out",
      signedIn: false,
      state: state({ status: "synced" }),
      en: "Sync: Sign in required",
      zh: "同步：需要登录",
    },
    {
      name: "syncing at 42.6%",
      signedIn: true,
      state: state({ status: "syncing", progress: 0.426 }),
      en: "Sync: Syncing 43%",
      zh: "同步：正在同步 43%",
    },
    {
      name: "syncing without progress",
      signedIn: true,
      state: state({ status: "syncing", progress: null }),
      en: "Sync: Syncing 0%",
      zh: "同步：正在同步 0%",
    },
    { name: "synced", signedIn: true, state: state({ status: "synced" }), en: "Sync: Current", zh: "同步：已是最新" },
    {
      name: "failed",
      signedIn: true,
      state: state({ status: "failed" }),
      en: "Sync: Needs attention",
      zh: "同步：需要处理",
    },
    { name: "idle", signedIn: true, state: state({}), en: "Sync: Ready", zh: "同步：就绪" },
  ];

  it.each(cases)("$name", ({ signedIn, state: current, en, zh }) => {
    expect(statusBarLabel(signedIn, current, createTranslator("en"))).toBe(en);
    expect(statusBarLabel(signedIn, current, createTranslator("zh-CN"))).toBe(zh);
  });
});
