// Client of the local Vornix Gateway: a separate companion service that serves
// the same local operations over HTTP on the loopback interface.
//
// Every request is refused locally, before any traffic, when the configured
// base URL is not a loopback address or (except for the health check) when no
// pairing token is set. Answers may be wrapped in `data`; errors come as
// `error.code` and `error.message` and surface as "CODE: message".

import { hasMember, member } from "../../lib/json";
import type {
  LegacyRootMigrationResult,
  LocalBackendAdapter,
  ProjectFileOperations,
  ToolboxPathStatus,
  VersionRecord,
  WriteResult,
} from "./types";

export const DEFAULT_GATEWAY_URL = "http://127.0.0.1:17373";
export const HEALTH_PATH = "/v1/health";
export const INVALID_GATEWAY_URL_MESSAGE = "Enter a valid localhost Gateway URL.";
export const NON_LOCAL_GATEWAY_URL_MESSAGE = "Use a localhost Gateway URL.";
export const PAIRING_TOKEN_MISSING_MESSAGE = "Gateway pairing token is not configured.";

/** A failed Gateway call; the message is "CODE: message" when the Gateway named a code. */
export class GatewayError extends Error {
  readonly code: string | null;
  readonly status: number | null;

  constructor(message: string, code: string | null = null, status: number | null = null) {
    super(message);
    this.name = "GatewayError";
    this.code = code;
    this.status = status;
  }
}

// ---------------------------------------------------------------------------
// Base URL

/** The `gatewayUrl` setting trimmed, the default when empty, without trailing "/". */
export function normalizeGatewayUrl(value: string): string {
  const trimmed = value.trim();
  return (trimmed === "" ? DEFAULT_GATEWAY_URL : trimmed).replace(/\/+$/, "");
}

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/^\[/, "").replace(/\]$/, "");
  if (host === "localhost" || host === "::1") return true;
  const parts = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
  if (parts === null) return false;
  const numbers = parts.slice(1).map(Number);
  return numbers.every((part) => part >= 0 && part <= 255) && numbers[0] === 127;
}

export type GatewayUrlCheck = { ok: true; base: string } | { ok: false; message: string };

/** The safety check of a Gateway base URL; the Settings page runs it before saving. */
export function checkGatewayUrl(value: string): GatewayUrlCheck {
  const base = normalizeGatewayUrl(value);
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return { ok: false, message: INVALID_GATEWAY_URL_MESSAGE };
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || !isLoopbackHost(url.hostname)) {
    return { ok: false, message: NON_LOCAL_GATEWAY_URL_MESSAGE };
  }
  return { ok: true, base };
}

// ---------------------------------------------------------------------------
// Requests

export interface GatewayConnection {
  /** The `gatewayUrl` setting as stored. */
  gatewayUrl: string;
  pairingToken: string;
}

export type GatewayFetch = (url: string, init: RequestInit) => Promise<Response>;

export type GatewayQuery = Readonly<Record<string, string | null | undefined>>;

export interface GatewayRequest {
  method?: "GET" | "POST" | "PUT" | "DELETE";
  path: string;
  query?: GatewayQuery;
  body?: unknown;
}

/** Sends one Gateway request and unwraps its answer. */
export async function gatewayRequest(
  connection: GatewayConnection,
  request: GatewayRequest,
  fetchFn: GatewayFetch,
): Promise<unknown> {
  const isHealth = request.path === HEALTH_PATH;
  const token = connection.pairingToken.trim();
  if (!isHealth && token === "") throw new GatewayError(PAIRING_TOKEN_MISSING_MESSAGE);
  const check = checkGatewayUrl(connection.gatewayUrl);
  if (!check.ok) throw new GatewayError(`Unsafe Gateway URL: ${check.message}`);

  const url = new URL(`${check.base}${request.path}`);
  for (const [key, value] of Object.entries(request.query ?? {})) {
    if (value !== undefined && value !== null) url.searchParams.append(key, value);
  }
  const hasBody = request.body !== undefined;
  const headers: Record<string, string> = { Accept: "application/json" };
  if (hasBody) headers["Content-Type"] = "application/json";
  if (!isHealth) headers.Authorization = `Bearer ${token}`;
  const method = request.method ?? (hasBody ? "POST" : "GET");
  const init: RequestInit = { method, headers };
  if (hasBody) init.body = JSON.stringify(request.body);

  const response = await fetchFn(url.toString(), init);
  const text = await response.text();
  let answer: unknown = null;
  if (text !== "") {
    try {
      answer = JSON.parse(text) as unknown;
    } catch {
      answer = text;
    }
  }
  if (response.status < 200 || response.status > 299) {
    const error = member(answer, "error");
    const rawMessage = member(error, "message");
    const rawCode = member(error, "code");
    const message =
      typeof rawMessage === "string" && rawMessage !== "" ? rawMessage : `Gateway request failed with status ${response.status}`;
    const code = typeof rawCode === "string" && rawCode !== "" ? rawCode : null;
    throw new GatewayError(code === null ? message : `${code}: ${message}`, code, response.status);
  }
  return hasMember(answer, "data") ? member(answer, "data") : answer;
}

// ---------------------------------------------------------------------------
// Answer coercions

function unexpected(what: string): GatewayError {
  return new GatewayError(`The Gateway sent an unexpected ${what} answer.`);
}

/** A flag: a boolean, or an object whose `exists` (else `writable`) member gives it. */
export function coerceFlag(answer: unknown): boolean {
  if (typeof answer === "boolean") return answer;
  const value = hasMember(answer, "exists") ? member(answer, "exists") : member(answer, "writable");
  if (typeof value === "boolean") return value;
  throw unexpected("flag");
}

/** Text or null, possibly wrapped in an object under `key`. */
export function coerceText(answer: unknown, key: "text" | "sha256"): string | null {
  const value = hasMember(answer, key) ? member(answer, key) : answer;
  if (typeof value === "string" || value === null) return value;
  throw unexpected("text");
}

/** A list, possibly wrapped in an object under `key`. */
export function coerceList(answer: unknown, key: string): unknown[] {
  const value = hasMember(answer, key) ? member(answer, key) : answer;
  if (Array.isArray(value)) return value;
  throw unexpected("list");
}

/** A record or null, possibly wrapped in an object under `key`. */
export function coerceRecord(answer: unknown, key: string): unknown {
  return hasMember(answer, key) ? member(answer, key) : answer;
}

// ---------------------------------------------------------------------------
// Capabilities

export interface GatewayHealth {
  status: string;
  version?: string;
  hostname?: string;
  platform?: string;
  capabilities?: string[];
}

/** The capabilities the Settings page lists, with their display names. */
export const LISTED_CAPABILITIES: readonly (readonly [string, string])[] = Object.freeze([
  ["fs", "Filesystem"],
  ["version_store", "Version store"],
  ["project_instances", "Project instances"],
  ["projects_root", "Workflow projects root"],
  ["project_init_evidence", "Project verification evidence"],
  ["project_init_manifest_guard", "Project manifest guard"],
  ["sync", "Sync engine"],
  ["system", "System tools"],
] as const);

export const PROJECT_INIT_CAPABILITIES = Object.freeze([
  "projects_root",
  "project_init_evidence",
  "project_init_manifest_guard",
  "project_instances_organization_scope",
]);

/** Capabilities the health answer does not report, in the order asked. */
export function missingCapabilities(health: GatewayHealth, required: readonly string[]): string[] {
  const reported = Array.isArray(health.capabilities) ? health.capabilities : [];
  return required.filter((name) => !reported.includes(name));
}

// ---------------------------------------------------------------------------
// The client

export interface GatewayProjectsRoot {
  projectsRoot: string;
  /** Null while the Gateway still uses its default root. */
  updatedAt: string | null;
}

export interface GatewayDeviceRegistration {
  cloudBaseUrl: string;
  organizationId: string;
  platform: string;
  appVersion: string;
  osVersion: string;
  deviceName: string;
  cloudAuth: unknown;
}

export interface ToolboxHealthRequest {
  toolboxPath: string;
  requiredTools: { vornix_toolbox: unknown[]; external_cli: unknown[] };
}

export interface GatewayClient extends LocalBackendAdapter {
  readonly kind: "gateway";
  /** One raw request with the connection of the moment. */
  request(request: GatewayRequest): Promise<unknown>;
  health(): Promise<GatewayHealth>;
  /** Succeeds exactly when the Gateway accepts the pairing token. */
  pairingCheck(): Promise<void>;
  readProjectsRoot(): Promise<GatewayProjectsRoot>;
  /** Answers the root as the Gateway resolved it. */
  setProjectsRoot(projectsRoot: string): Promise<string>;
  migrateLegacyDefaultRoot(currentProjectsRoot: string): Promise<LegacyRootMigrationResult>;
  registerDevice(registration: GatewayDeviceRegistration): Promise<{ deviceId: string }>;
  sync(body: unknown): Promise<unknown>;
  initializeProject(body: unknown): Promise<unknown>;
  toolboxHealth(request: ToolboxHealthRequest): Promise<unknown>;
}

function asText(value: unknown, what: string): string {
  if (typeof value === "string") return value;
  throw unexpected(what);
}

function base64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let offset = 0; offset < bytes.length; offset += step) {
    binary += String.fromCharCode(...bytes.subarray(offset, offset + step));
  }
  return btoa(binary);
}

/**
 * A Gateway client that reads its URL and token from `connection` at every
 * call, so settings changes apply to the next request.
 */
export function createGatewayClient(connection: () => GatewayConnection, fetchFn?: GatewayFetch): GatewayClient {
  const send = (request: GatewayRequest): Promise<unknown> =>
    gatewayRequest(connection(), request, fetchFn ?? ((url, init) => globalThis.fetch(url, init)));
  const get = (path: string, query?: GatewayQuery): Promise<unknown> =>
    send(query === undefined ? { path } : { path, query });
  const post = (path: string, body: unknown): Promise<unknown> => send({ method: "POST", path, body });
  const ignore = async (pending: Promise<unknown>): Promise<void> => {
    await pending;
  };

  const health = async (): Promise<GatewayHealth> => {
    const answer = await get(HEALTH_PATH);
    const capabilities = member(answer, "capabilities");
    return {
      status: typeof member(answer, "status") === "string" ? (member(answer, "status") as string) : "unknown",
      ...(typeof member(answer, "version") === "string" ? { version: member(answer, "version") as string } : {}),
      ...(typeof member(answer, "hostname") === "string" ? { hostname: member(answer, "hostname") as string } : {}),
      ...(typeof member(answer, "platform") === "string" ? { platform: member(answer, "platform") as string } : {}),
      ...(Array.isArray(capabilities)
        ? { capabilities: capabilities.filter((name): name is string => typeof name === "string") }
        : {}),
    };
  };

  const requireCapabilities = async (required: readonly string[], message: (missing: string[]) => string): Promise<void> => {
    const missing = missingCapabilities(await health(), required);
    if (missing.length > 0) throw new GatewayError(message(missing));
  };

  const write = async (path: string, targetPath: string, contents: Uint8Array, extra: Record<string, unknown>): Promise<WriteResult> =>
    (await post(path, { targetPath, contentsBase64: base64(contents), ...extra })) as WriteResult;

  const projectFs: ProjectFileOperations = {
    atomicWrite: (targetPath, contents, fileMode) =>
      write("/v1/projects/fs/atomic-write", targetPath, contents, { fileMode: fileMode ?? null }),
    atomicWriteIfSha256: (targetPath, contents, expectedSha256) =>
      write("/v1/projects/fs/atomic-write-if-sha256", targetPath, contents, { expectedSha256 }),
    ensureDir: (dirPath) => ignore(post("/v1/projects/fs/ensure-dir", { dirPath })),
    exists: async (path) => coerceFlag(await get("/v1/projects/fs/exists", { path })),
    isWritable: async (path) => coerceFlag(await get("/v1/projects/fs/is-writable", { path })),
    readText: async (path) => coerceText(await get("/v1/projects/fs/read-text", { path }), "text"),
    sha256: async (path) => coerceText(await get("/v1/projects/fs/sha256", { path }), "sha256"),
  };

  const slugPath = (slug: string): string => `/v1/version-records/${encodeURIComponent(slug)}`;
  const instancePath = (id: string): string => `/v1/project-instances/${encodeURIComponent(id)}`;

  return {
    kind: "gateway",
    request: send,
    health,
    pairingCheck: () => ignore(get("/v1/version-records")),
    fs: {
      atomicWrite: (targetPath, contents, fileMode) =>
        write("/v1/fs/atomic-write", targetPath, contents, { fileMode: fileMode ?? null }),
      ensureDir: (dirPath) => ignore(post("/v1/fs/ensure-dir", { dirPath })),
      exists: async (path) => coerceFlag(await get("/v1/fs/exists", { path })),
      isWritable: async (path) => coerceFlag(await get("/v1/fs/is-writable", { path })),
      readText: async (path) => coerceText(await get("/v1/fs/read-text", { path }), "text"),
      remove: (path) => ignore(post("/v1/fs/remove", { path })),
      sha256: async (path) => coerceText(await get("/v1/fs/sha256", { path }), "sha256"),
    },
    // The Gateway confines project files to its own projects root.
    projectFs: () => projectFs,
    versions: {
      list: async () => coerceList(await get("/v1/version-records"), "records") as VersionRecord[],
      get: async (workflowSlug) => (coerceRecord(await get(slugPath(workflowSlug)), "record") ?? null) as VersionRecord | null,
      put: (record) => ignore(send({ method: "PUT", path: slugPath(record.workflowSlug), body: { record } })),
      remove: (workflowSlug) => ignore(send({ method: "DELETE", path: slugPath(workflowSlug) })),
    },
    projectInstances: {
      list: async (organizationId) => coerceList(await get("/v1/project-instances", { organizationId }), "records"),
      get: async (organizationId, id) => (await get(instancePath(id), { organizationId })) ?? null,
      claimLegacy: async (organizationId, workflowSlug, projectRoot) => {
        await requireCapabilities(
          ["project_instances_legacy_claim"],
          () =>
            "Gateway upgrade required: missing legacy project recovery capability (project_instances_legacy_claim).",
        );
        return post("/v1/project-instances/claim-legacy", { organizationId, workflowSlug, projectRoot });
      },
      put: (record) =>
        ignore(
          send({
            method: "PUT",
            path: instancePath(record.id),
            query: { organizationId: record.organizationId },
            body: { record },
          }),
        ),
      remove: (organizationId, id) => ignore(send({ method: "DELETE", path: instancePath(id), query: { organizationId } })),
    },
    system: {
      openPath: (path) => ignore(post("/v1/system/open-path", { path })),
      openCodex: (projectRoot, prompt) => ignore(post("/v1/system/open-codex", { projectRoot, prompt })),
      inspectToolboxPath: async (toolboxPath) =>
        (await get("/v1/system/toolbox-path-status", { toolboxPath })) as ToolboxPathStatus,
    },
    projectSystem: () => ({
      openPath: (path) => ignore(post("/v1/projects/open-path", { path })),
      openCodex: (projectRoot, prompt) => ignore(post("/v1/projects/open-codex", { projectRoot, prompt })),
    }),
    readProjectsRoot: async () => {
      const answer = await get("/v1/projects/root");
      const updatedAt = member(answer, "updatedAt");
      return {
        projectsRoot: asText(member(answer, "projectsRoot"), "projects root"),
        updatedAt: typeof updatedAt === "string" ? updatedAt : null,
      };
    },
    setProjectsRoot: async (projectsRoot) =>
      asText(member(await send({ method: "PUT", path: "/v1/projects/root", body: { projectsRoot } }), "projectsRoot"), "projects root"),
    migrateLegacyDefaultRoot: async (currentProjectsRoot) => {
      await requireCapabilities(
        ["projects_root_legacy_migration"],
        () =>
          "Gateway upgrade required: missing safe projects-root migration capability (projects_root_legacy_migration).",
      );
      const answer = await post("/v1/projects/root/migrate-legacy-default", { currentProjectsRoot });
      return {
        oldRoot: asText(member(answer, "oldRoot"), "migration"),
        newRoot: asText(member(answer, "newRoot"), "migration"),
      };
    },
    registerDevice: async (registration) => ({
      deviceId: asText(member(await post("/v1/device/register", registration), "deviceId"), "device registration"),
    }),
    sync: (body) => post("/v1/sync", body),
    initializeProject: async (body) => {
      await requireCapabilities(
        PROJECT_INIT_CAPABILITIES,
        (missing) => `Gateway upgrade required: missing project initialization capabilities (${missing.join(", ")}).`,
      );
      return post("/v1/projects/init", body);
    },
    toolboxHealth: (request) => post("/v1/toolbox/health", request),
  };
}
