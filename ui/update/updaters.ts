// Update checkers: what checks for, downloads and installs a newer client.
// Inside the desktop host that is the host's updater (its own commands
// "app_update_check", "app_update_download_and_install" and
// "app_update_relaunch", with "vornix://update-progress" events); outside it,
// the demo adapter.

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

export const UPDATE_PROGRESS_EVENT = "vornix://update-progress";
export const NO_PENDING_DOWNLOAD_MESSAGE = "No pending update to download; check for updates first";
export const NO_DOWNLOADED_UPDATE_MESSAGE = "No downloaded update to install; check for updates first";

/** What the host adapter needs of the bridge (host/bridge's `invoke` and host/events' `listen` fit). */
export interface HostUpdaterBridge {
  invoke: <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
  listen: <T>(name: string, handler: (payload: T) => void) => () => void;
}

/** The host's offer, reduced to what the store needs; an answer of another shape is an error. */
function readOffer(answer: unknown): AvailableUpdate | null {
  if (answer === null || answer === undefined) return null;
  const offer = answer as { version?: unknown; notes?: unknown };
  if (typeof offer !== "object" || typeof offer.version !== "string") {
    throw new Error("The desktop host answered the update check with something that is not an update.");
  }
  return { version: offer.version, notes: typeof offer.notes === "string" ? offer.notes : null };
}

/**
 * The host's updater. The host keeps the offer of the last check; one command
 * downloads it (progress events of received and total bytes), checks its
 * signature and installs it beside the running version, so `install` only
 * confirms that this happened. The token of the check goes with the download,
 * which the host sends on only to the hub's own address.
 */
export function createHostUpdateAdapter(bridge: HostUpdaterBridge): UpdateCheckerAdapter {
  let session = 0;
  let pending: AvailableUpdate | null = null;
  let installed = false;
  let token: string | null = null;
  return {
    async check(accessToken) {
      const started = session;
      const answer = await bridge.invoke<unknown>("app_update_check", { accessToken });
      if (session !== started) return null;
      pending = readOffer(answer);
      installed = false;
      token = accessToken;
      return pending;
    },
    async download(onProgress) {
      if (pending === null) throw new Error(NO_PENDING_DOWNLOAD_MESSAGE);
      const started = session;
      const offered = pending;
      onProgress(0);
      const unlisten = bridge.listen<{ received?: unknown; total?: unknown }>(UPDATE_PROGRESS_EVENT, (payload) => {
        const received = typeof payload?.received === "number" ? payload.received : 0;
        const total = typeof payload?.total === "number" ? payload.total : 0;
        if (session === started) onProgress(total > 0 ? Math.min(received / total, 1) : 0);
      });
      try {
        await bridge.invoke("app_update_download_and_install", { accessToken: token });
      } finally {
        unlisten();
      }
      if (session === started && pending === offered) installed = true;
      onProgress(1);
    },
    async install() {
      if (pending === null || !installed) throw new Error(NO_DOWNLOADED_UPDATE_MESSAGE);
      pending = null;
      installed = false;
    },
    async relaunch() {
      await bridge.invoke("app_update_relaunch");
    },
    resetSession() {
      session += 1;
      pending = null;
      installed = false;
      token = null;
    },
  };
}
