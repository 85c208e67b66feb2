// When a sync happens: the first sync after sign-in (and again when the
// organization or device changes), the 30-minute timer outside the host, the
// host's sync-now event; and the status-bar item's label and sync-enabled
// flag, kept in step with the session, the sync status and the language.

import type { AuthStore } from "../hub/authStore";
import type { Translate } from "../i18n/translator";
import { messageOf } from "../lib/errors";
import type { HostOperations } from "../local/types";
import type { SyncLog } from "./log";
import type { SyncRunner } from "./runner";
import { isSignedInForSync } from "./scope";
import { statusBarLabel } from "./status";

export const SYNC_INTERVAL_MS = 1_800_000;

export interface SyncSchedulerOptions {
  runner: Pick<SyncRunner, "syncNow" | "status">;
  auth: Pick<AuthStore, "getState" | "subscribe">;
  /** The host-only operations: the sync-now event and the status-bar state. */
  host: Pick<HostOperations, "onSyncNow" | "setSyncState">;
  /** Inside the host the host's own timer raises sync-now; no timer runs here. */
  isHost: () => boolean;
  /** The display language's translator, and its changes. */
  locale: { getState(): { t: Translate }; subscribe(listener: () => void): () => void };
  log?: SyncLog;
}

/**
 * Runs the first sync after sign-in (and again when the organization or
 * device changes), the 30-minute timer outside the host, the host's
 * sync-now event, and keeps the status-bar item's label and sync-enabled
 * flag in step. Returns a function that stops all of it.
 */
export function startSyncScheduler(options: SyncSchedulerOptions): () => void {
  const { runner, auth, host } = options;
  const sync = (): void => {
    runner.syncNow().catch((error: unknown) => {
      options.log?.("error", `Sync error: ${messageOf(error)}`);
    });
  };

  let timer: ReturnType<typeof setInterval> | undefined;
  let syncedFor: string | null = null;
  const stopTimer = (): void => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };

  const followSession = (): void => {
    const session = auth.getState();
    if (!isSignedInForSync(session)) {
      syncedFor = null;
      stopTimer();
      return;
    }
    const context = JSON.stringify([session.organization?.id, session.device?.id]);
    if (context === syncedFor) return;
    syncedFor = context;
    stopTimer();
    sync();
    if (!options.isHost()) {
      timer = setInterval(() => {
        if (isSignedInForSync(auth.getState())) sync();
      }, SYNC_INTERVAL_MS);
    }
  };

  let sent: string | null = null;
  const sendState = (): void => {
    const signedIn = isSignedInForSync(auth.getState());
    const state = runner.status.getState();
    const label = statusBarLabel(signedIn, state, options.locale.getState().t);
    const enabled = signedIn && state.status !== "syncing";
    const signature = JSON.stringify([label, enabled]);
    if (signature === sent) return;
    sent = signature;
    host.setSyncState(label, enabled).catch(() => {
      // The status bar shows the next state; nothing else depends on it.
      if (sent === signature) sent = null;
    });
  };

  const unsubscribeAuth = auth.subscribe(() => {
    followSession();
    sendState();
  });
  const unsubscribeStatus = runner.status.subscribe(sendState);
  const unsubscribeLocale = options.locale.subscribe(sendState);
  const unsubscribeHost = host.onSyncNow(() => {
    if (auth.getState().status === "authenticated") sync();
  });
  sendState();
  followSession();

  return () => {
    stopTimer();
    unsubscribeAuth();
    unsubscribeStatus();
    unsubscribeLocale();
    unsubscribeHost();
  };
}
