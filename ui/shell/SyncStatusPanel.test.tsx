import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../app/context";
import { createSyncStatusStore, type SyncStatusStore } from "../sync/status";
import { SyncStatusPanel } from "./SyncStatusPanel";

const NOW = Date.parse("2025-03-10T12:00:00.000Z");

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  act(() => localeStore.setPreference("en"));
});

type Step = (store: SyncStatusStore) => void;
const cases: [string, Step, { label: string; detail: string; action: string; disabled: boolean; track: boolean }][] = [
  [
    "idle",
    () => {},
    { label: "Not synced", detail: "run a sync to get started", action: "Sync now", disabled: false, track: false },
  ],
  [
    "syncing without progress",
    (store) => store.startSync(),
    { label: "Syncing", detail: "0% · transferring", action: "Sync now", disabled: true, track: true },
  ],
  [
    "syncing at 42.5 %",
    (store) => {
      store.startSync();
      store.setProgress(0.425);
    },
    { label: "Syncing", detail: "43% · transferring", action: "Sync now", disabled: true, track: true },
  ],
  [
    "synced 90 s ago",
    (store) => store.markSynced(new Date(NOW - 90_000).toISOString()),
    { label: "Synced", detail: "last synced 2m ago", action: "Sync now", disabled: false, track: false },
  ],
  [
    "failed with a request id",
    (store) => store.markFailed("Hub is unavailable. [request_id=req-7]"),
    {
      label: "Sync failed",
      detail: "Hub is unavailable. [request_id=req-7]",
      action: "Retry sync",
      disabled: false,
      track: false,
    },
  ],
  [
    "failed without a message",
    (store) => store.markFailed(""),
    { label: "Sync failed", detail: "see logs for details", action: "Retry sync", disabled: false, track: false },
  ],
];

describe("sync status panel", () => {
  it.each(cases)("%s", (_name, step, expected) => {
    const store = createSyncStatusStore();
    step(store);
    const { container } = render(<SyncStatusPanel store={store} syncNow={async () => {}} />);
    const panel = screen.getByRole("region", { name: "Sync status" });
    expect(panel.querySelector(".sync-panel__label")?.textContent).toBe(expected.label);
    const detail = panel.querySelector(".sync-panel__detail");
    expect(detail?.textContent).toBe(expected.detail);
    expect(detail?.getAttribute("title")).toBe(expected.detail);
    const button = screen.getByRole("button", { name: expected.action });
    expect(button.getAttribute("title")).toBe(expected.action);
    expect((button as HTMLButtonElement).disabled).toBe(expected.disabled);
    expect(container.querySelector(".sync-panel__track") !== null).toBe(expected.track);
  });

  it("the button starts a sync, and the panel follows the store", () => {
    const store = createSyncStatusStore();
    const syncNow = vi.fn(async () => store.startSync());
    render(<SyncStatusPanel store={store} syncNow={syncNow} />);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Sync now" })));
    expect(syncNow).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Syncing")).toBeTruthy();
    act(() => store.markSynced());
    expect(screen.getByText("last synced just now")).toBeTruthy();
    act(() => vi.advanceTimersByTime(30_000));
    expect(screen.getByText("last synced 30s ago")).toBeTruthy();
  });

  it("a sync message is translated while its request id stays as it is", () => {
    act(() => localeStore.setPreference("zh-CN"));
    const store = createSyncStatusStore();
    store.markFailed(
      "GATEWAY_UNREACHABLE: Local Gateway is not reachable. Start Vornix Gateway on this computer, then retry sync. [request_id=r-1]",
    );
    render(<SyncStatusPanel store={store} syncNow={async () => {}} />);
    const detail =
      screen.getByRole("region", { name: "同步状态" }).querySelector(".sync-panel__detail")?.textContent ?? "";
    expect(detail.endsWith(" [request_id=r-1]")).toBe(true);
    expect(detail.startsWith("GATEWAY_UNREACHABLE：")).toBe(true);
    expect(detail).not.toContain("Start Vornix Gateway");
  });
});
