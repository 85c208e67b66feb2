// A sync runner wired to real parts for tests: the hub client and session
// store talking to a demo hub (in process, or the loopback HTTP hub), the
// settings store on a private storage, and a local backend of the caller's
// choice (the demo backend, or the native adapter over vornix-bridge).
// Every hub request is recorded so tests can read what was reported.

import { createDemoBackend, type DemoBackend } from "../../ui/demo/demoBackend";
import { createDemoHub, type DemoHub } from "../../ui/demo/demoHub";
import { createAuthStore, type AuthStore } from "../../ui/hub/authStore";
import { deviceIdentity } from "../../ui/hub/deviceIdentity";
import { HubClient, type HubFetch } from "../../ui/hub/hubClient";
import type { EffectiveBackend } from "../../ui/local/effectiveBackend";
import type { ManagedFileSystem, VersionStore } from "../../ui/local/types";
import { memoryStorage } from "../../ui/lib/storage";
import { createArtifactDownloader, type ArtifactDownloader } from "../../ui/release/artifacts";
import { createLocalSecureStorage } from "../../ui/settings/secureStorage";
import { createSettingsStore, type SettingsStore } from "../../ui/settings/settingsStore";
import { type SyncConsole, createSyncLog } from "../../ui/sync/log";
import {
  createSyncRunner,
  type GatewayDelegation,
  type SyncRunner,
  type SyncRunnerOptions,
} from "../../ui/sync/runner";

/** The base URL the in-process demo hub answers under in sync tests. */
export const DEMO_HUB_BASE_URL = "http://hub.test/api/v1";

/** A demo hub and a demo backend, each on its own memory storage: a fresh start for one test. */
export function freshDemo(): { hub: DemoHub; backend: DemoBackend } {
  return { hub: createDemoHub({ storage: memoryStorage() }), backend: createDemoBackend({ storage: memoryStorage() }) };
}

export const MAC_USER_AGENT =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4_1) AppleWebKit/605.1.15 (KHTML, like Gecko) Vornix";

/** A Web Storage that lives in memory. */
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
}

export interface RecordedRequest {
  method: string;
  path: string;
  body: unknown;
}

/** A hub transport that records every request (method, path below the API base, JSON body). */
export function recordingTransport(handle: HubFetch): { transport: HubFetch; requests: RecordedRequest[] } {
  const requests: RecordedRequest[] = [];
  const transport: HubFetch = async (request) => {
    const text = request.method === "GET" || request.method === "HEAD" ? "" : await request.clone().text();
    let body: unknown = null;
    try {
      body = text === "" ? null : (JSON.parse(text) as unknown);
    } catch {
      body = text;
    }
    const url = new URL(request.url);
    requests.push({ method: request.method, path: url.pathname.replace(/^\/api\/v1/, ""), body });
    return handle(request);
  };
  return { transport, requests };
}

/** Console lines by level, as the sync log wrote them. */
export function recordingConsole(): SyncConsole & { lines: { level: string; line: string }[] } {
  const lines: { level: string; line: string }[] = [];
  return {
    lines,
    info: (line) => lines.push({ level: "info", line }),
    warn: (line) => lines.push({ level: "warning", line }),
    error: (line) => lines.push({ level: "error", line }),
  };
}

const unusedGateway: GatewayDelegation = {
  registerDevice: () => Promise.reject(new Error("The Gateway is not used in this test.")),
  sync: () => Promise.reject(new Error("The Gateway is not used in this test.")),
};

export interface SyncHarnessOptions {
  baseUrl: string;
  /** The hub behind the client (demo hub handle, or fetch to the loopback server). */
  handle: HubFetch;
  fileSystem: ManagedFileSystem;
  versionStore: VersionStore;
  backend?: EffectiveBackend;
  /** Wraps the artifact download (to stall or inspect it). */
  wrapDownload?: (download: ArtifactDownloader) => ArtifactDownloader;
  runner?: Partial<SyncRunnerOptions>;
  /** Initial settings record. */
  settings?: Record<string, unknown>;
}

export interface SyncHarness {
  runner: SyncRunner;
  auth: AuthStore;
  hub: HubClient;
  settings: SettingsStore;
  requests: RecordedRequest[];
  console: ReturnType<typeof recordingConsole>;
  signIn(): Promise<void>;
}

export async function createSyncHarness(options: SyncHarnessOptions): Promise<SyncHarness> {
  const storage = new MemoryStorage();
  if (options.settings !== undefined) storage.setItem("vornix.settings", JSON.stringify(options.settings));
  const secureStorage = createLocalSecureStorage(storage);
  const settings = createSettingsStore({ storage, secureStorage });
  await settings.ready();
  const { transport, requests } = recordingTransport(options.handle);
  const hub = new HubClient({ baseUrl: options.baseUrl, transport, secureStorage, pageOrigin: () => undefined });
  const auth = createAuthStore({ hub, storage, userAgent: () => MAC_USER_AGENT, appVersion: "0.1.10" });
  const download = createArtifactDownloader({
    hubBaseUrl: options.baseUrl,
    fetch: (url, init) => options.handle(new Request(url, init)),
  });
  const console = recordingConsole();
  const runner = createSyncRunner({
    auth,
    settings,
    hub,
    backend: () => options.backend ?? "native",
    fileSystem: options.fileSystem,
    versionStore: options.versionStore,
    gateway: unusedGateway,
    download: options.wrapDownload?.(download) ?? download,
    deviceIdentity: () =>
      deviceIdentity({ storage, userAgent: MAC_USER_AGENT, appVersion: "0.1.10", newUuid: () => crypto.randomUUID() }),
    platform: () => "macos",
    appVersion: "0.1.10",
    log: createSyncLog(() => settings.getState().logLevel, console),
    ...options.runner,
  });
  return {
    runner,
    auth,
    hub,
    settings,
    requests,
    console,
    async signIn() {
      const ok = await auth.login("demo@vornixlabs.com", "demoflow426", false);
      if (!ok) throw new Error(`Demo sign-in failed: ${auth.getState().error ?? "unknown"}`);
    },
  };
}
