// What the desktop host says about itself: the platform and system version it
// reports for this device, and whether this copy can update itself. Read once
// at start with the host's own command "app_host_info"; outside the host (and
// until the answer arrives) there is none.

import { createListeners } from "../lib/store";
import type { Invoke } from "./bridge";

export type InstallationKind = "per_user" | "build_folder" | "package";

export interface HostInfo {
  platform: "linux";
  /** The system's name and version from os-release, or "unknown". */
  osVersion: string;
  arch: string;
  version: string;
  installation: InstallationKind;
  /** Why this copy cannot update itself (English, from the host), or null. */
  cannotUpdate: string | null;
}

const INSTALLATION_KINDS: readonly string[] = ["per_user", "build_folder", "package"];

/** The host's answer, checked; null when it is not one. */
export function readHostInfo(value: unknown): HostInfo | null {
  if (typeof value !== "object" || value === null) return null;
  const info = value as Record<string, unknown>;
  const text = (key: string): string | null => (typeof info[key] === "string" ? (info[key] as string) : null);
  const osVersion = text("osVersion");
  const arch = text("arch");
  const version = text("version");
  const installation = text("installation");
  const cannotUpdate = info.cannotUpdate === null ? null : text("cannotUpdate");
  if (info.platform !== "linux" || osVersion === null || arch === null || version === null) return null;
  if (installation === null || !INSTALLATION_KINDS.includes(installation)) return null;
  if (cannotUpdate === null && info.cannotUpdate !== null) return null;
  return {
    platform: "linux",
    osVersion: osVersion.trim() === "" ? "unknown" : osVersion,
    arch,
    version,
    installation: installation as InstallationKind,
    cannotUpdate,
  };
}

export interface HostInfoStore {
  getState(): HostInfo | null;
  subscribe(listener: () => void): () => void;
  /** Asks the host once; later calls return the same answer. Never rejects. */
  load(): Promise<HostInfo | null>;
}

export function createHostInfoStore(options: { isHost: () => boolean; invoke: Invoke }): HostInfoStore {
  const listeners = createListeners<() => void>();
  let state: HostInfo | null = null;
  let loading: Promise<HostInfo | null> | null = null;
  return {
    getState: () => state,
    subscribe: listeners.subscribe,
    load() {
      loading ??= (async () => {
        if (!options.isHost()) return null;
        try {
          state = readHostInfo(await options.invoke<unknown>("app_host_info"));
        } catch {
          state = null;
        }
        if (state !== null) listeners.notify();
        return state;
      })();
      return loading;
    },
  };
}
