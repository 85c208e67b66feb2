// Update checkers: what checks for, downloads and installs a newer client.
// Inside the desktop host that is the host's updater; outside it, the demo
// adapter. Until the host offers an updater, every check inside it says so.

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
      pending =
        demoVersion === null || demoVersion.trim() === "" ? null : { version: demoVersion, notes: DEMO_UPDATE_NOTES };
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

export const HOST_UPDATER_MISSING_MESSAGE = "This build has no app updater.";

/** The updater inside a host without one: every check says so instead of claiming the app is current. */
export const missingHostUpdater: UpdateCheckerAdapter = Object.freeze({
  check: () => Promise.reject(new Error(HOST_UPDATER_MISSING_MESSAGE)),
  download: () => Promise.reject(new Error(HOST_UPDATER_MISSING_MESSAGE)),
  install: () => Promise.reject(new Error(HOST_UPDATER_MISSING_MESSAGE)),
  relaunch: async () => {},
  resetSession: () => {},
});
