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

// ---------------------------------------------------------------------------
// Versions

const VERSION_FORM = /^[vV]?\d+(\.\d+){0,2}$/;

/** True when the text, trimmed, is an optional "v" and one to three dot-separated numbers. */
export function isValidVersion(text: string): boolean {
  return VERSION_FORM.test(text.trim());
}

function versionParts(text: string): [number, number, number] {
  const parts = text.trim().replace(/^[vV]/, "").split(".");
  const part = (index: number): number => {
    const raw = parts[index];
    if (raw === undefined || !/^\d+$/.test(raw)) return 0;
    return Number(raw);
  };
  return [part(0), part(1), part(2)];
}

/** Numeric comparison of major, minor and patch: negative, zero or positive. */
export function compareVersions(a: string, b: string): number {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < 3; i += 1) {
    const difference = x[i]! - y[i]!;
    if (difference !== 0) return difference < 0 ? -1 : 1;
  }
  return 0;
}

/** The version is below a requirement that exists. */
export function isBelow(version: string, required: string | null): boolean {
  return required !== null && compareVersions(version, required) < 0;
}

/** A candidate exists and meets the requirement (or there is none). */
export function satisfies(candidate: string | null, required: string | null): boolean {
  return candidate !== null && (required === null || compareVersions(candidate, required) >= 0);
}

// ---------------------------------------------------------------------------
// State and transitions

export type UpdateStatus =
  | "idle"
  | "checking"
  | "available"
  | "required_unavailable"
  | "downloading"
  | "installing"
  | "up_to_date"
  | "failed";

export interface UpdateState {
  status: UpdateStatus;
  availableVersion: string | null;
  notes: string | null;
  /** The highest minimum version demanded so far. */
  requiredVersion: string | null;
  mandatory: boolean;
  /** 0-1 while downloading and installing. */
  progress: number | null;
  errorMessage: string | null;
}

export const INITIAL_UPDATE_STATE: Readonly<UpdateState> = Object.freeze({
  status: "idle",
  availableVersion: null,
  notes: null,
  requiredVersion: null,
  mandatory: false,
  progress: null,
  errorMessage: null,
});

export type UpdateEvent =
  | { type: "startCheck" }
  | { type: "requireVersion"; version: string; running: string }
  | { type: "markAvailable"; version: string; notes: string | null; running: string }
  | { type: "markUpToDate"; running: string }
  | { type: "markCandidateUnavailable"; running: string }
  | { type: "startDownload" }
  | { type: "setProgress"; value: number }
  | { type: "markInstalling" }
  | { type: "markFailed"; message: string }
  | { type: "resetSession"; running: string }
  | { type: "reset" };

function requiredUnavailable(requiredVersion: string): UpdateState {
  return { ...INITIAL_UPDATE_STATE, status: "required_unavailable", requiredVersion, mandatory: true };
}

function clamp(value: number): number {
  if (Number.isNaN(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

/** The store's transitions, as a pure function of state and event. */
export function applyUpdateEvent(state: UpdateState, event: UpdateEvent): UpdateState {
  switch (event.type) {
    case "startCheck":
      return { ...state, status: "checking", errorMessage: null };
    case "requireVersion": {
      const current = state.requiredVersion;
      const required = current === null || compareVersions(event.version, current) > 0 ? event.version : current;
      if (!isBelow(event.running, required)) return { ...state, requiredVersion: required, mandatory: false };
      if (state.status === "downloading" || state.status === "installing") {
        return { ...state, requiredVersion: required, mandatory: true };
      }
      const candidateFits = satisfies(state.availableVersion, required);
      if (state.status === "checking") {
        return {
          ...state,
          requiredVersion: required,
          mandatory: true,
          availableVersion: candidateFits ? state.availableVersion : null,
          notes: candidateFits ? state.notes : null,
        };
      }
      return candidateFits ? { ...state, requiredVersion: required, mandatory: true } : requiredUnavailable(required);
    }
    case "markAvailable": {
      const below = isBelow(event.running, state.requiredVersion);
      if (below && !satisfies(event.version, state.requiredVersion)) return requiredUnavailable(state.requiredVersion!);
      return {
        ...state,
        status: "available",
        availableVersion: event.version,
        notes: event.notes ?? null,
        mandatory: below,
        progress: null,
        errorMessage: null,
      };
    }
    case "markUpToDate":
    case "markCandidateUnavailable":
      if (isBelow(event.running, state.requiredVersion)) return requiredUnavailable(state.requiredVersion!);
      return { ...INITIAL_UPDATE_STATE, status: "up_to_date", requiredVersion: state.requiredVersion };
    case "startDownload":
      return { ...state, status: "downloading", progress: 0, errorMessage: null };
    case "setProgress":
      return state.status === "downloading" ? { ...state, progress: clamp(event.value) } : state;
    case "markInstalling":
      return { ...state, status: "installing", progress: 1 };
    case "markFailed":
      return { ...state, status: "failed", errorMessage: event.message, progress: null };
    case "resetSession":
      if (isBelow(event.running, state.requiredVersion)) return requiredUnavailable(state.requiredVersion!);
      return { ...INITIAL_UPDATE_STATE, requiredVersion: state.requiredVersion };
    case "reset":
      return { ...INITIAL_UPDATE_STATE };
  }
}

/** An update can be installed now. */
export function isEligible(state: UpdateState): boolean {
  return (
    state.availableVersion !== null &&
    (state.status === "available" || state.status === "failed") &&
    satisfies(state.availableVersion, state.requiredVersion)
  );
}

// ---------------------------------------------------------------------------
// Update checker adapters

export interface AvailableUpdate {
  version: string;
  /** The update's body text, or null. */
  notes: string | null;
}

/**
 * The update checker: the host's updater inside the desktop host, the demo
 * adapter outside. A host adapter sends the access token as "Authorization:
 * Bearer …" to the update endpoint, keeps one pending update (a new check
 * closes the previous one), reports download progress as a fraction, installs
 * the downloaded update and relaunches the process.
 */
export interface UpdateCheckerAdapter {
  check(accessToken: string | null): Promise<AvailableUpdate | null>;
  download(onProgress: (fraction: number) => void): Promise<void>;
  install(): Promise<void>;
  relaunch(): Promise<void>;
  /** Forgets (and closes) the pending update. */
  resetSession(): void;
}

/** Download events as a host updater reports them. */
export type UpdaterDownloadEvent =
  | { event: "started"; contentLength?: number | null }
  | { event: "progress"; chunkLength: number }
  | { event: "finished" };

/** Turns updater download events into fractions: 0 at start, received/length, 1 at the end. */
export function createDownloadProgress(report: (fraction: number) => void): (event: UpdaterDownloadEvent) => void {
  let length = 0;
  let received = 0;
  return (event) => {
    if (event.event === "started") {
      length = typeof event.contentLength === "number" && event.contentLength > 0 ? event.contentLength : 0;
      received = 0;
      report(0);
    } else if (event.event === "progress") {
      received += event.chunkLength;
      report(length === 0 ? 0 : received / length);
    } else {
      report(1);
    }
  };
}

export const DEMO_UPDATE_NOTES = "Mock update for local UI testing";

/** Outside the host: offers the configured demo version (or nothing) and pretends to install it. */
export function createDemoUpdateAdapter(demoVersion: string | null = null): UpdateCheckerAdapter {
  let pending: AvailableUpdate | null = null;
  return {
    check: async () => {
      pending = demoVersion === null || demoVersion.trim() === "" ? null : { version: demoVersion, notes: DEMO_UPDATE_NOTES };
      return pending;
    },
    download: async (onProgress) => {
      if (pending === null) throw new Error("No pending update to download");
      onProgress(0);
      onProgress(1);
    },
    install: async () => {
      if (pending === null) throw new Error("No downloaded update to install");
      pending = null;
    },
    relaunch: async () => {},
    resetSession: () => {
      pending = null;
    },
  };
}

// ---------------------------------------------------------------------------
// The store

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
  /** The running app version. */
  runningVersion: string;
  /** The hub access token held now, if any. */
  accessToken: () => string | null;
}

export function createUpdateStore(options: UpdateStoreOptions): UpdateStore {
  const { adapter, runningVersion: running } = options;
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
      if (update === null) dispatch({ type: "markUpToDate", running });
      else dispatch({ type: "markAvailable", version: update.version, notes: update.notes ?? null, running });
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
        dispatch({ type: "markCandidateUnavailable", running });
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
        dispatch({ type: "requireVersion", version: minimumVersion.trim(), running });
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
      dispatch({ type: "resetSession", running });
    },
    eligible: () => isEligible(state),
  };
}
