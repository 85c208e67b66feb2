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
import type { AvailableUpdate, UpdateCheckerAdapter } from "./updaters";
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
  /**
   * Asks the update checker now for a check that is about to be made (a sync applying the minimum
   * of a manifest still on its way): the next check of this session with the same access token
   * takes that answer, while it is at most CHECK_AHEAD_FRESH_MS old, instead of asking again.
   * Changes no state until that check.
   */
  checkAhead(): void;
  /** Downloads, installs and relaunches the available update; one install per session at a time. */
  install(): Promise<void>;
  /** Starts a new update session: earlier answers are ignored from now on. */
  resetSession(): void;
  eligible(): boolean;
}

/** How long an answer asked for ahead may stand in for a check. */
export const CHECK_AHEAD_FRESH_MS = 60_000;

export interface UpdateStoreOptions {
  adapter: UpdateCheckerAdapter;
  /** The running app version, or how to read it when the host reports it after the start. */
  runningVersion: string | (() => string);
  /** The hub access token held now, if any. */
  accessToken: () => string | null;
  /** Milliseconds of a monotonic clock; performance.now by default. */
  clock?: () => number;
}

interface AnswerAhead {
  session: number;
  token: string | null;
  askedAt: number;
  answer: Promise<AvailableUpdate | null>;
}

export function createUpdateStore(options: UpdateStoreOptions): UpdateStore {
  const { adapter } = options;
  const runningVersion = options.runningVersion;
  const readRunning = typeof runningVersion === "string" ? () => runningVersion : runningVersion;
  const listeners = createListeners<UpdateListener>();
  const checks = new KeyedSingleFlight<number, void>();
  const installs = new KeyedSingleFlight<number, void>();
  const clock = options.clock ?? (() => performance.now());
  let state: UpdateState = { ...INITIAL_UPDATE_STATE };
  let session = 0;
  let ahead: AnswerAhead | null = null;

  /** The answer asked for ahead, taken once, when it belongs to this check; else a new question. */
  const ask = (token: string | null): Promise<AvailableUpdate | null> => {
    const taken = ahead;
    ahead = null;
    if (taken !== null && taken.session === session && taken.token === token) {
      if (clock() - taken.askedAt <= CHECK_AHEAD_FRESH_MS) return taken.answer;
    }
    return adapter.check(token);
  };

  const dispatch = (event: UpdateEvent): void => {
    const next = applyUpdateEvent(state, event);
    if (next === state) return;
    state = next;
    listeners.notify(state);
  };

  const runCheck = async (started: number): Promise<void> => {
    dispatch({ type: "startCheck" });
    try {
      const update = await ask(options.accessToken());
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
    checkAhead() {
      if (state.status === "downloading" || state.status === "installing") return;
      const token = options.accessToken();
      const answer = adapter.check(token);
      // Whoever takes the answer hears of its failure; nobody has to take it.
      answer.catch(() => undefined);
      ahead = { session, token, askedAt: clock(), answer };
    },
    install() {
      const started = session;
      return installs.run(started, () => runInstall(started));
    },
    resetSession() {
      session += 1;
      ahead = null;
      adapter.resetSession();
      dispatch({ type: "resetSession", running: readRunning() });
    },
    eligible: () => isEligible(state),
  };
}
