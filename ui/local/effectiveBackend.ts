// The effective-backend rule: which backend serves a local operation now. An
// explicit "native" or "gateway" mode wins; "auto" means the host's commands
// inside the desktop host, else the demo backend with the demo switch on,
// else the Gateway.

/** The backend that serves a local operation. */
export type EffectiveBackend = "native" | "gateway" | "browser";

/** The effective-backend rule on explicit inputs. */
export function chooseBackend(mode: string, inHost: boolean, demo: boolean): EffectiveBackend {
  if (mode === "gateway") return "gateway";
  if (mode === "native") return "native";
  if (inHost) return "native";
  return demo ? "browser" : "gateway";
}

export interface BackendEnvironment {
  isHost(): boolean;
  readonly demo: boolean;
}

/**
 * The backend that serves a local operation now. Reads the backend mode, the
 * host test and the demo switch on every call; nothing caches the answer.
 */
export function effectiveBackend(
  store: { getState(): { localBackendMode: string } },
  environment: BackendEnvironment,
): EffectiveBackend {
  return chooseBackend(store.getState().localBackendMode, environment.isHost(), environment.demo);
}
