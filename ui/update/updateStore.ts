// App updates: whether a newer client exists, downloading and installing it,
// and the minimum client version the hub can demand.
//
// The `UpdateStore` is a small state machine. While the running version is
// below a demanded minimum the update is mandatory and the shell blocks use
// until an eligible update is installed. An update session counter, bumped at
// every sign-in, sign-out, restore and lost sign-in, makes answers of an
// earlier session change nothing.

import { KeyedSingleFlight } from "../lib/async";
import { messageOf } from "../lib/errors";
import { createListeners } from "../lib/store";
import { applyUpdateEvent, INITIAL_UPDATE_STATE, isEligible, type UpdateEvent, type UpdateState } from "./updateState";
import type { UpdateCheckerAdapter } from "./updaters";
import { isValidVersion, satisfies } from "./versions";

export const INVALID_MINIMUM_MESSAGE = "Cloud returned an invalid minimum App version";
export const CHECK_FAILED_MESSAGE = "Update check failed";
export const INSTALL_FAILED_MESSAGE = "Update install failed";
export const NOT_ELIGIBLE_MESSAGE = "No eligible App update is currently available";

export type UpdateListener = (state: UpdateState) => void;

export interface UpdateStore {
  getState(): UpdateState;
  subscribe(listener: UpdateListener): () => void;
  /** Applies one store event. */
  dispatch(event: UpdateEvent): void;
  /** Records a minimum version (when given) and checks for an update; one check per session at a time. */
  check(minimumVersion?: string | null): Promise<void>;
  /** Downloads, installs and relaunches the available update; one install per session at a time. */
  install(): Promise<void>;
  /** Starts a new update session: earlier answers are ignored from now on. */
  resetSession(): void;
  eligible(): boolean;
}

export interface UpdateStoreOptions {
  adapter: UpdateCheckerAdapter;
  /** The running app version, or how to read it when the host reports it after the start. */
  runningVersion: string | (() => string);
  /** The hub access token held now, if any. */
  accessToken: () => string | null;
}

export function createUpdateStore(options: UpdateStoreOptions): UpdateStore {
  const { adapter } = options;
  const runningVersion = options.runningVersion;
  const readRunning = typeof runningVersion === "string" ? () => runningVersion : runningVersion;
  const listeners = createListeners<UpdateListener>();
  const checks = new KeyedSingleFlight<number, void>();
  const installs = new KeyedSingleFlight<number, void>();
  let state: UpdateState = { ...INITIAL_UPDATE_STATE };
  let session = 0;

  const dispatch = (event: UpdateEvent): void => {
    const next = applyUpdateEvent(state, event);
    if (next === state) return;
    state = next;
    listeners.notify(state);
  };

  const runCheck = async (started: number): Promise<void> => {
    dispatch({ type: "startCheck" });
    try {
      const update = await adapter.check(options.accessToken());
      if (session !== started) return;
      if (update === null) dispatch({ type: "markUpToDate", running: readRunning() });
      else
        dispatch({
          type: "markAvailable",
          version: update.version,
          notes: update.notes ?? null,
          running: readRunning(),
        });
    } catch (error) {
      if (session === started) dispatch({ type: "markFailed", message: messageOf(error, CHECK_FAILED_MESSAGE) });
    }
  };

  const runInstall = async (started: number): Promise<void> => {
    if (!isEligible(state)) {
      dispatch({ type: "markFailed", message: NOT_ELIGIBLE_MESSAGE });
      return;
    }
    const candidate = state.availableVersion;
    try {
      dispatch({ type: "startDownload" });
      await adapter.download((fraction) => {
        if (session === started) dispatch({ type: "setProgress", value: fraction });
      });
      if (session !== started) return;
      if (state.availableVersion !== candidate || !satisfies(candidate, state.requiredVersion)) {
        dispatch({ type: "markCandidateUnavailable", running: readRunning() });
        return;
      }
      dispatch({ type: "markInstalling" });
      await adapter.install();
      if (session !== started) return;
      await adapter.relaunch();
    } catch (error) {
      if (session === started) dispatch({ type: "markFailed", message: messageOf(error, INSTALL_FAILED_MESSAGE) });
    }
  };

  return {
    getState: () => state,
    subscribe: listeners.subscribe,
    dispatch,
    async check(minimumVersion) {
      if (minimumVersion !== undefined && minimumVersion !== null) {
        if (!isValidVersion(minimumVersion)) {
          dispatch({ type: "markFailed", message: INVALID_MINIMUM_MESSAGE });
          return;
        }
        dispatch({ type: "requireVersion", version: minimumVersion.trim(), running: readRunning() });
      }
      if (state.status === "downloading" || state.status === "installing") return;
      const started = session;
      return checks.run(started, () => runCheck(started));
    },
    install() {
      const started = session;
      return installs.run(started, () => runInstall(started));
    },
    resetSession() {
      session += 1;
      adapter.resetSession();
      dispatch({ type: "resetSession", running: readRunning() });
    },
    eligible: () => isEligible(state),
  };
}
