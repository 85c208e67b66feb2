import { nextTask } from "../lib/frames";
import type { SyncStatusStore } from "./status";

/** How long a new sync revision waits at most for the sync that made it to end. */
const SETTLE_WAIT_MS = 1_000;

/**
 * Calls `onRevision` with each new sync revision once the sync that made it is over, for the pages
 * that reload their data after a sync. A full sync's projects step follows its managed files at
 * once and publishes a revision of its own, so one full sync gives one reload, after it has shown
 * its outcome. A sync that runs on (a long projects step, or a run a scope change ended, which
 * leaves the status as it was) holds the revision back SETTLE_WAIT_MS at most. Returns a function
 * that stops following.
 */
export function followSettledRevisions(
  sync: Pick<SyncStatusStore, "getState" | "subscribe">,
  onRevision: (revision: number) => void,
): () => void {
  let settled = sync.getState().syncRevision;
  let waiting: ReturnType<typeof setTimeout> | null = null;
  const settle = (): void => {
    if (waiting !== null) clearTimeout(waiting);
    waiting = null;
    const revision = sync.getState().syncRevision;
    if (revision === settled) return;
    settled = revision;
    onRevision(revision);
  };
  const unsubscribe = sync.subscribe(() => {
    const state = sync.getState();
    if (waiting !== null) {
      if (state.status !== "syncing") settle();
      return;
    }
    if (state.syncRevision === settled) return;
    const timer = setTimeout(settle, SETTLE_WAIT_MS);
    waiting = timer;
    // A projects step that follows starts before the next task.
    void nextTask().then(() => {
      if (waiting === timer && sync.getState().status !== "syncing") settle();
    });
  });
  return () => {
    unsubscribe();
    if (waiting !== null) clearTimeout(waiting);
    waiting = null;
  };
}
