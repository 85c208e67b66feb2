// Client of the local Vornix Gateway: the local backend adapter over its HTTP
// API (./gatewayRequest.ts), plus what only the Gateway offers (health and
// capabilities, its own projects root, device registration and the delegated
// sync, project initialization, toolbox health).

import { member } from "../lib/json";
import {
  answerText,
  coerceFlag,
  coerceList,
  coerceRecord,
  coerceText,
  gatewayToolboxHealth,
  type ToolboxHealthAnswer,
} from "./gatewayAnswers";
import {
  GatewayError,
  HEALTH_PATH,
  gatewayRequest,
  type GatewayConnection,
  type GatewayFetch,
  type GatewayQuery,
  type GatewayRequest,
} from "./gatewayRequest";
import type {
  LegacyRootMigrationResult,
  LocalBackendAdapter,
  ProjectFileOperations,
  ToolboxPathStatus,
  VersionRecord,
  WriteResult,
} from "./types";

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
  toolboxHealth(request: ToolboxHealthRequest): Promise<ToolboxHealthAnswer>;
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

  const requireCapabilities = async (
    required: readonly string[],
    message: (missing: string[]) => string,
  ): Promise<void> => {
    const missing = missingCapabilities(await health(), required);
    if (missing.length > 0) throw new GatewayError(message(missing));
  };

  const write = async (
    path: string,
    targetPath: string,
    contents: Uint8Array,
    extra: Record<string, unknown>,
  ): Promise<WriteResult> =>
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
      get: async (workflowSlug) =>
        (coerceRecord(await get(slugPath(workflowSlug)), "record") ?? null) as VersionRecord | null,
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
      remove: (organizationId, id) =>
        ignore(send({ method: "DELETE", path: instancePath(id), query: { organizationId } })),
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
        projectsRoot: answerText(member(answer, "projectsRoot"), "projects root"),
        updatedAt: typeof updatedAt === "string" ? updatedAt : null,
      };
    },
    setProjectsRoot: async (projectsRoot) =>
      answerText(
        member(await send({ method: "PUT", path: "/v1/projects/root", body: { projectsRoot } }), "projectsRoot"),
        "projects root",
      ),
    migrateLegacyDefaultRoot: async (currentProjectsRoot) => {
      await requireCapabilities(
        ["projects_root_legacy_migration"],
        () =>
          "Gateway upgrade required: missing safe projects-root migration capability (projects_root_legacy_migration).",
      );
      const answer = await post("/v1/projects/root/migrate-legacy-default", { currentProjectsRoot });
      return {
        oldRoot: answerText(member(answer, "oldRoot"), "migration"),
        newRoot: answerText(member(answer, "newRoot"), "migration"),
      };
    },
    registerDevice: async (registration) => ({
      deviceId: answerText(member(await post("/v1/device/register", registration), "deviceId"), "device registration"),
    }),
    sync: (body) => post("/v1/sync", body),
    initializeProject: async (body) => {
      await requireCapabilities(
        PROJECT_INIT_CAPABILITIES,
        (missing) => `Gateway upgrade required: missing project initialization capabilities (${missing.join(", ")}).`,
      );
      return post("/v1/projects/init", body);
    },
    toolboxHealth: async (request) => gatewayToolboxHealth(await post("/v1/toolbox/health", request)),
  };
}
