// The update flow as a state machine: its state, the events it takes and the
// transitions as a pure function. While the running version is below a
// demanded minimum the update is mandatory.

import { compareVersions, isBelow, satisfies } from "./versions";

export type UpdateStatus =
  "idle" | "checking" | "available" | "required_unavailable" | "downloading" | "installing" | "up_to_date" | "failed";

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
