// The demo hub: answers the hub's REST API from the demo catalog and a little
// in-memory state, so the whole interface runs without a hub. One routing
// function takes a standard Request and gives a standard Response; the page
// calls it through the demo transport, and tests serve it as a real HTTP hub
// on 127.0.0.1 (tests/support/hubServer.ts).
//
// Paths are read relative to the API base: everything up to and including
// "/api/v1" in the request URL is the base, the rest is the route. Release
// files are served under "<base>/artifacts/<logical path>" with an expiry and
// a signature in the query, like the signed download links of a real hub; the
// manifest's download URLs point there, built from the request's own origin
// so that they work in the page and over HTTP alike.

import { config } from "../config";
import { digest, hexOf } from "../lib/digest";
import { messageOf } from "../lib/errors";
import { pageStorage, readStoredJson, writeStoredJson, type KeyValueStorage } from "../lib/storage";
import { CODEX_SKILLS_PLACEHOLDER } from "../release/targetTemplates";
import {
  DEMO_DEVICE_IP,
  DEMO_MCP_CHECKED_AT,
  DEMO_MCP_PROFILES,
  DEMO_MCP_VALIDATED_AT,
  DEMO_MEMBERSHIP,
  DEMO_ORGANIZATION,
  DEMO_USER_ID,
  DEMO_USER_NAME,
  DEMO_WORKFLOWS,
  demoArtifactTexts,
  releaseFilesOf,
  type DemoMcpProfile,
  type DemoWorkflow,
} from "./catalog";

export const WORKFLOW_OVERRIDES_KEY = "vornix.mock.workflow_overrides";
export const API_BASE_PATH = "/api/v1";
export const ARTIFACT_ROUTE = "/artifacts/";
/** How long a download URL of a manifest stays valid. */
export const DEFAULT_ARTIFACT_TTL_MS = 15 * 60 * 1000;
const DOWNLOAD_DELAY_MS = 120;
const MOCK_FILE_PREFIX = "mock://file/";

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type JsonObject = { [key: string]: Json };

export interface DemoHubOptions {
  /** Where workflow switches persist; the page's localStorage (or memory) by default. */
  storage?: KeyValueStorage;
  /** Clock in milliseconds since the epoch. */
  now?: () => number;
  demoEmail?: string;
  demoPassword?: string;
  artifactTtlMs?: number;
  /** More downloadable files by logical path, served like the catalog's (e.g. large test payloads). */
  extraArtifacts?: Readonly<Record<string, Uint8Array | string>>;
}

export interface DemoDownloadProgress {
  (received: number, total: number | null): void;
}

export interface DemoHub {
  /** Answers one hub request. Never throws: failures are error envelopes. */
  handle(request: Request): Promise<Response>;
  /** A signed download URL below `apiBase` (an absolute URL ending in /api/v1); `expiresAt` in ms. */
  artifactUrl(apiBase: string, logicalPath: string, options?: { expiresAt?: number }): Promise<string>;
  /** The demo download that stands in for the network download in the page. */
  download(url: string, onProgress?: DemoDownloadProgress): Promise<Uint8Array>;
}

/** An error of the demo download, carrying the hub's code and status like the network download. */
export class DemoDownloadError extends Error {
  readonly code: string;
  readonly status: number | null;
  readonly details: unknown;

  constructor(code: string, status: number | null, message: string, details?: unknown) {
    super(message);
    this.name = "DemoDownloadError";
    this.code = code;
    this.status = status;
    this.details = details ?? null;
  }
}

interface DeviceRecord {
  id: string;
  organization_id: string;
  user_id: string;
  device_fingerprint: string;
  device_name: Json;
  platform: Json;
  os_version: Json;
  app_version: Json;
  status: string;
  last_login_at: string;
  last_seen_at: string;
  last_login_ip: string;
  last_sync_at: string | null;
  last_sync_status: string | null;
  extra_data: JsonObject;
}

interface SyncRun {
  id: string;
  status: string;
  items: number;
  deviceId: Json;
  finishedAt: Json;
}

interface Overrides {
  enabled?: boolean;
  auto_update?: boolean;
}

/** A failure answered as an error envelope. */
class HubError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details?: Json,
  ) {
    super(message);
  }
}

const JSON_HEADERS = { "Content-Type": "application/json" };

function randomBase36(length: number): string {
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  return Array.from(bytes, (byte) => (byte % 36).toString(36)).join("");
}

/** An error envelope response, as the hub answers failures. */
export function hubErrorResponse(status: number, code: string, message: string, details?: unknown): Response {
  const error: Record<string, unknown> = { code, message, request_id: `mock_${randomBase36(8)}` };
  if (details !== undefined) error.details = details;
  return new Response(JSON.stringify({ error }), { status, headers: JSON_HEADERS });
}

function dataResponse(data: unknown, status = 200, pagination?: unknown): Response {
  const body = pagination === undefined ? { data } : { data, pagination };
  return new Response(JSON.stringify(body), { status, headers: JSON_HEADERS });
}

/** Splits a URL path into the API base (through "/api/v1") and the route below it. */
export function splitApiPath(pathname: string): { base: string; route: string } {
  const index = pathname.indexOf(API_BASE_PATH);
  const after = index < 0 ? -1 : index + API_BASE_PATH.length;
  if (after < 0 || (after < pathname.length && pathname[after] !== "/")) return { base: "", route: pathname || "/" };
  return { base: pathname.slice(0, after), route: pathname.slice(after) || "/" };
}

/** Page number or page size from a query value: a number of at least 1, else the fallback. */
function pageNumber(value: string | null, fallback: number): number {
  const parsed = value === null || value.trim() === "" ? Number.NaN : Math.floor(Number(value));
  return Number.isFinite(parsed) ? Math.max(1, parsed) : Math.max(1, fallback);
}

function paginated(items: readonly unknown[], query: URLSearchParams): Response {
  const page = pageNumber(query.get("page"), 1);
  const pageSize = pageNumber(query.get("page_size"), items.length);
  const start = (page - 1) * pageSize;
  return dataResponse(items.slice(start, start + pageSize), 200, { page, page_size: pageSize, total: items.length });
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function encodePath(logicalPath: string): string {
  return logicalPath.split("/").map(encodeURIComponent).join("/");
}

function toBytes(content: Uint8Array | string): Uint8Array {
  return typeof content === "string" ? new TextEncoder().encode(content) : content;
}

const STREAM_CHUNK_BYTES = 64 * 1024;

/** A body that hands the bytes over in chunks, as a download over the network arrives. */
function chunkedStream(bytes: Uint8Array): ReadableStream<Uint8Array> {
  let offset = 0;
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      if (offset >= bytes.length) {
        controller.close();
        return;
      }
      const end = Math.min(bytes.length, offset + STREAM_CHUNK_BYTES);
      controller.enqueue(bytes.slice(offset, end));
      offset = end;
    },
  });
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

interface RouteContext {
  method: string;
  url: URL;
  apiOrigin: string;
  params: string[];
  query: URLSearchParams;
  body: JsonObject;
}

type RouteHandler = (context: RouteContext) => Promise<Response> | Response;

interface Route {
  method: string;
  segments: string[];
  handler: RouteHandler;
}

function matchRoute(route: Route, method: string, segments: string[]): string[] | undefined {
  if (route.method !== method || route.segments.length !== segments.length) return undefined;
  const params: string[] = [];
  for (let index = 0; index < segments.length; index += 1) {
    const pattern = route.segments[index] as string;
    const segment = segments[index] as string;
    if (pattern.startsWith(":")) {
      try {
        params.push(decodeURIComponent(segment));
      } catch {
        return undefined;
      }
    } else if (pattern !== segment) {
      return undefined;
    }
  }
  return params;
}

export function createDemoHub(options: DemoHubOptions = {}): DemoHub {
  const storage = options.storage ?? pageStorage();
  const now = options.now ?? (() => Date.now());
  const demoEmail = options.demoEmail ?? config.demoEmail;
  const demoPassword = options.demoPassword ?? config.demoPassword;
  const artifactTtlMs = options.artifactTtlMs ?? DEFAULT_ARTIFACT_TTL_MS;

  const artifacts = new Map<string, Uint8Array>();
  for (const [path, content] of demoArtifactTexts()) artifacts.set(path, toBytes(content));
  for (const [path, content] of Object.entries(options.extraArtifacts ?? {})) artifacts.set(path, toBytes(content));
  const digests = new Map<string, Promise<string>>();

  let signedInEmail = demoEmail;
  const devices = new Map<string, DeviceRecord>();
  const syncRuns = new Map<string, SyncRun>();
  const signingKey: Promise<CryptoKey> = crypto.subtle.importKey(
    "raw",
    crypto.getRandomValues(new Uint8Array(32)),
    { name: "HMAC", hash: "SHA-256" },
    false,
    ["sign", "verify"],
  );

  const isoNow = (): string => new Date(now()).toISOString();

  function artifactBytes(logicalPath: string): Uint8Array {
    const bytes = artifacts.get(logicalPath);
    if (bytes === undefined) throw new Error(`Unknown demo artifact ${logicalPath}.`);
    return bytes;
  }

  function digestOf(logicalPath: string): Promise<string> {
    let pending = digests.get(logicalPath);
    if (pending === undefined) {
      pending = digest(artifactBytes(logicalPath));
      digests.set(logicalPath, pending);
    }
    return pending;
  }

  function signedMessage(logicalPath: string, expires: string): Uint8Array {
    return new TextEncoder().encode(`${logicalPath}\n${expires}`);
  }

  async function sign(logicalPath: string, expires: string): Promise<string> {
    const mac = await crypto.subtle.sign("HMAC", await signingKey, signedMessage(logicalPath, expires) as BufferSource);
    return hexOf(mac);
  }

  async function artifactUrl(apiBase: string, logicalPath: string, urlOptions: { expiresAt?: number } = {}): Promise<string> {
    const expires = String(Math.floor((urlOptions.expiresAt ?? now() + artifactTtlMs) / 1000));
    const signature = await sign(logicalPath, expires);
    const base = apiBase.replace(/\/+$/, "");
    return `${base}${ARTIFACT_ROUTE}${encodePath(logicalPath)}?expires=${expires}&signature=${signature}`;
  }

  // ---- persistent workflow switches -------------------------------------------------------

  function readOverrides(): Record<string, Overrides> {
    const stored = readStoredJson(storage, WORKFLOW_OVERRIDES_KEY);
    return isObject(stored) ? (stored as Record<string, Overrides>) : {};
  }

  function effective(workflow: DemoWorkflow, overrides = readOverrides()): { enabled: boolean; auto_update: boolean } {
    const override = isObject(overrides[workflow.id]) ? overrides[workflow.id] : undefined;
    return {
      enabled: typeof override?.enabled === "boolean" ? override.enabled : workflow.enabledByDefault,
      auto_update: typeof override?.auto_update === "boolean" ? override.auto_update : workflow.autoUpdateByDefault,
    };
  }

  function findWorkflow(idOrSlug: string): DemoWorkflow {
    const workflow = DEMO_WORKFLOWS.find((candidate) => candidate.id === idOrSlug || candidate.slug === idOrSlug);
    if (workflow === undefined) throw new HubError(404, "WORKFLOW_NOT_ENTITLED", "Workflow not found.");
    return workflow;
  }

  // ---- shaping answers ---------------------------------------------------------------------

  function user(): JsonObject {
    return { id: DEMO_USER_ID, email: signedInEmail, name: DEMO_USER_NAME, status: "active", last_login_at: isoNow() };
  }

  function workflowListEntry(workflow: DemoWorkflow, overrides: Record<string, Overrides>): JsonObject {
    return {
      id: workflow.id,
      slug: workflow.slug,
      name: workflow.name,
      description: workflow.description,
      current_version: workflow.version,
      supported_tools: [...workflow.supportedTools],
      entitlement_status: "active",
      ...effective(workflow, overrides),
      updated_at: workflow.updatedAt,
    };
  }

  function profileHealth(profile: DemoMcpProfile | undefined): JsonObject {
    return profile === undefined
      ? { status: "unknown", checked_at: null, last_error_code: null, last_error_message: null }
      : { status: "healthy", checked_at: DEMO_MCP_CHECKED_AT, last_error_code: null, last_error_message: null };
  }

  function mcpProfile(profile: DemoMcpProfile): JsonObject {
    const properties: JsonObject = {};
    for (const [key, property] of Object.entries(profile.configProperties)) {
      const entry: JsonObject = { type: "string", title: property.title, description: property.description };
      if (property.secret === true) entry.secret = true;
      if (property.enum !== undefined) entry.enum = [...property.enum];
      if (property.default !== undefined) entry.default = property.default;
      properties[key] = entry;
    }
    return {
      id: profile.id,
      slug: profile.slug,
      name: profile.name,
      type: profile.type,
      description: profile.description,
      auth_mode: profile.authMode,
      secret_policy: "local_only",
      status: "active",
      authorization: { status: "active", last_validated_at: DEMO_MCP_VALIDATED_AT, last_error_code: null, last_error_message: null },
      health: profileHealth(profile),
      config_schema: { type: "object", properties },
      non_secret_config: { ...profile.nonSecretConfig },
      allowed_workflow_ids: [...profile.allowedWorkflowIds],
    };
  }

  function requirementsOf(workflow: DemoWorkflow): JsonObject[] {
    return workflow.mcpRequirements.map((requirement) => ({
      mcp_profile_id: requirement.mcpProfileId,
      slug: requirement.slug,
      required: requirement.required,
      authorization_status: requirement.authorizationStatus,
    }));
  }

  function workflowDetail(workflow: DemoWorkflow): JsonObject {
    const detail: JsonObject = {
      ...workflowListEntry(workflow, readOverrides()),
      release_notes: workflow.releaseNotes,
      skills: workflow.skills.map((skill) => ({
        id: skill.id,
        slug: skill.slug,
        name: skill.name,
        current_version: skill.version,
        enabled_by_default: skill.enabledByDefault,
      })),
      mcp_requirements: workflow.mcpRequirements.map((requirement) => ({
        mcp_profile_id: requirement.mcpProfileId,
        slug: requirement.slug,
        required: requirement.required,
        authorization_status: requirement.authorizationStatus,
        health: profileHealth(
          DEMO_MCP_PROFILES.find((profile) => profile.id === requirement.mcpProfileId || profile.slug === requirement.slug),
        ),
      })),
    };
    if (workflow.tools.length > 0) {
      detail.tools = workflow.tools.map((tool) => ({
        id: tool.id,
        slug: tool.slug,
        name: tool.name,
        kind: tool.kind,
        implementation: tool.implementation,
        pack: tool.pack,
        entrypoint: tool.entrypoint,
        current_version: tool.version,
        enabled_by_default: tool.enabledByDefault,
      }));
    }
    return detail;
  }

  async function manifestWorkflow(workflow: DemoWorkflow, apiOrigin: string, platform: string): Promise<JsonObject> {
    const files: JsonObject[] = [];
    for (const file of releaseFilesOf(workflow)) {
      const entry: JsonObject = {
        id: `file-${file.logicalPath}`,
        logical_path: file.logicalPath,
        download_url: await artifactUrl(apiOrigin, file.logicalPath),
        target_path_template: file.targetPathTemplate,
        sha256: await digestOf(file.logicalPath),
        size_bytes: artifactBytes(file.logicalPath).length,
        supported_platforms: [platform],
      };
      if (file.fileMode !== undefined) entry.file_mode = file.fileMode;
      if (file.fileRole !== undefined) entry.file_role = file.fileRole;
      files.push(entry);
    }
    const entry: JsonObject = {
      id: workflow.id,
      slug: workflow.slug,
      name: workflow.name,
      version: workflow.version,
      release_id: workflow.releaseId,
      release_notes: workflow.releaseNotes,
      supported_tools: [...workflow.supportedTools],
      delivery_content_sha256: "d".repeat(64),
      skills: workflow.skills.map((skill) => ({
        id: skill.id,
        slug: skill.slug,
        name: skill.name,
        version: skill.version,
        enabled_by_default: skill.enabledByDefault,
        target_path_template: `${CODEX_SKILLS_PLACEHOLDER}/${skill.slug}`,
      })),
    };
    if (workflow.tools.length > 0) {
      entry.tools = workflow.tools.map((tool) => ({
        id: tool.id,
        slug: tool.slug,
        name: tool.name,
        version: tool.version,
        tool_version_id: tool.toolVersionId,
        kind: tool.kind,
        implementation: tool.implementation,
        pack: tool.pack,
        entrypoint: tool.entrypoint,
        enabled_by_default: tool.enabledByDefault,
        target_path_template: tool.targetPathTemplate,
        manifest_payload: JSON.parse(JSON.stringify(tool.manifestPayload)) as Json,
      }));
    }
    entry.files = files;
    entry.mcp_requirements = requirementsOf(workflow);
    const init = workflow.initialization;
    if (init !== undefined) {
      const seedFiles: JsonObject[] = [];
      for (const seed of init.seedFiles) {
        seedFiles.push({
          id: `init-file-${workflow.id}-${seed.logicalPath}`,
          logical_path: seed.logicalPath,
          download_url: await artifactUrl(apiOrigin, seed.logicalPath),
          sha256: await digestOf(seed.logicalPath),
          size_bytes: artifactBytes(seed.logicalPath).length,
          file_role: seed.fileRole,
          ownership: seed.ownership,
          overwrite_policy: seed.overwritePolicy,
        });
      }
      entry.initialization = {
        schema_version: init.schemaVersion,
        default_project_folder: init.defaultProjectFolder,
        required_variables: [...init.requiredVariables],
        create_directories: [...init.createDirectories],
        runbook: init.runbook.map((stage) => ({
          id: stage.id,
          label: stage.label,
          prompt_template_logical_path: stage.promptTemplateLogicalPath,
          expected_outputs: [...stage.expectedOutputs],
        })),
        files: seedFiles,
      };
    }
    return entry;
  }

  // ---- routes --------------------------------------------------------------------------------

  function login({ body }: RouteContext): Response {
    const email = typeof body.email === "string" ? body.email : "";
    const wellFormed = /^\S+@\S+\.\S+$/.test(email);
    if (!wellFormed || body.password !== demoPassword) {
      throw new HubError(401, "INVALID_CREDENTIALS", "Incorrect email or password.");
    }
    signedInEmail = email;
    return dataResponse({
      access_token: `acc_${crypto.randomUUID()}`,
      refresh_token: `ref_${crypto.randomUUID()}`,
      token_type: "bearer",
      expires_in: 900,
      user: user(),
      organizations: [{ ...DEMO_ORGANIZATION }],
    });
  }

  function refresh({ body }: RouteContext): Response {
    if (text(body.refresh_token) === undefined) throw new HubError(401, "REFRESH_TOKEN_INVALID", "Refresh token invalid.");
    return dataResponse({
      access_token: `acc_${crypto.randomUUID()}`,
      refresh_token: `ref_${crypto.randomUUID()}`,
      token_type: "bearer",
      expires_in: 900,
    });
  }

  function me(): Response {
    const data: JsonObject = { user: user(), organization: { ...DEMO_ORGANIZATION }, membership: { ...DEMO_MEMBERSHIP } };
    const first = devices.values().next().value;
    if (first !== undefined) {
      data.device = { id: first.id, device_name: first.device_name, platform: first.platform, last_login_ip: DEMO_DEVICE_IP };
    }
    return dataResponse(data);
  }

  function gatewayOf(body: JsonObject): Json | undefined {
    if (isObject(body.extra_data) && body.extra_data.gateway !== undefined) return body.extra_data.gateway;
    return body.gateway;
  }

  function registerDevice({ body }: RouteContext): Response {
    const fingerprint = text(body.device_fingerprint);
    const organizationId = text(body.organization_id);
    if (fingerprint === undefined || organizationId === undefined) {
      throw new HubError(422, "VALIDATION_ERROR", "Missing required device fields.");
    }
    const existing = devices.get(fingerprint);
    const stamp = isoNow();
    const extra: JsonObject = { ...(existing?.extra_data ?? {}) };
    const gateway = gatewayOf(body);
    if (gateway !== undefined) extra.gateway = gateway;
    const device: DeviceRecord = {
      id: existing?.id ?? crypto.randomUUID(),
      organization_id: organizationId,
      user_id: DEMO_USER_ID,
      device_fingerprint: fingerprint,
      device_name: body.device_name ?? null,
      platform: body.platform ?? null,
      os_version: body.os_version ?? null,
      app_version: body.app_version ?? null,
      status: "active",
      last_login_at: stamp,
      last_seen_at: stamp,
      last_login_ip: DEMO_DEVICE_IP,
      last_sync_at: existing?.last_sync_at ?? null,
      last_sync_status: existing?.last_sync_status ?? null,
      extra_data: extra,
    };
    devices.set(fingerprint, device);
    return dataResponse(device, existing === undefined ? 201 : 200);
  }

  function deviceById(id: string): DeviceRecord | undefined {
    for (const device of devices.values()) if (device.id === id) return device;
    return undefined;
  }

  function heartbeat({ params, body }: RouteContext): Response {
    const device = deviceById(params[0] as string);
    if (device === undefined) throw new HubError(404, "DEVICE_NOT_FOUND", "Device not found.");
    device.last_seen_at = isoNow();
    if (body.app_version !== undefined) device.app_version = body.app_version;
    if (body.os_version !== undefined) device.os_version = body.os_version;
    const gateway = gatewayOf(body);
    if (gateway !== undefined) device.extra_data = { ...device.extra_data, gateway };
    return dataResponse({ id: device.id, last_seen_at: device.last_seen_at });
  }

  function listDevices({ query }: RouteContext): Response {
    const organizationId = query.get("organization_id");
    if (organizationId === null || organizationId === "") throw new HubError(422, "VALIDATION_ERROR", "Missing organization_id.");
    const status = query.get("status");
    const needle = query.get("q")?.toLowerCase();
    const matches = [...devices.values()].filter(
      (device) =>
        device.organization_id === organizationId &&
        (status === null || status === "" || device.status === status) &&
        (needle === undefined ||
          needle === "" ||
          String(device.device_name ?? "").toLowerCase().includes(needle) ||
          device.device_fingerprint.toLowerCase().includes(needle)),
    );
    return paginated(matches, query);
  }

  function listWorkflows({ query }: RouteContext): Response {
    const overrides = readOverrides();
    const onlyEnabled = query.get("enabled") === "true";
    const list = DEMO_WORKFLOWS.map((workflow) => workflowListEntry(workflow, overrides)).filter(
      (entry) => !onlyEnabled || entry.enabled === true,
    );
    return paginated(list, query);
  }

  function updateWorkflowSettings({ params, body }: RouteContext): Response {
    const workflow = findWorkflow(params[0] as string);
    const overrides = readOverrides();
    const current: Overrides = isObject(overrides[workflow.id]) ? { ...overrides[workflow.id] } : {};
    if (typeof body.enabled === "boolean") current.enabled = body.enabled;
    if (typeof body.auto_update === "boolean") current.auto_update = body.auto_update;
    overrides[workflow.id] = current;
    writeStoredJson(storage, WORKFLOW_OVERRIDES_KEY, overrides);
    return dataResponse({ workflow_id: workflow.id, ...effective(workflow, overrides), pinned_release_id: null });
  }

  function listSkills({ query }: RouteContext): Response {
    const workflowId = query.get("workflow_id");
    const skills = DEMO_WORKFLOWS.filter(
      (workflow) => workflowId === null || workflowId === "" || workflow.id === workflowId || workflow.slug === workflowId,
    ).flatMap((workflow) =>
      workflow.skills.map((skill) => ({
        id: skill.id,
        workflow_id: workflow.id,
        slug: skill.slug,
        name: skill.name,
        description: skill.description,
        current_version: skill.version,
        supported_tools: [...skill.supportedTools],
        input_requirements: skill.inputRequirements,
        output_description: skill.outputDescription,
        enabled_by_default: skill.enabledByDefault,
      })),
    );
    return paginated(skills, query);
  }

  function listMcpProfiles({ query }: RouteContext): Response {
    const workflowId = query.get("workflow_id");
    const profiles = DEMO_MCP_PROFILES.filter(
      (profile) => workflowId === null || workflowId === "" || profile.allowedWorkflowIds.includes(workflowId),
    ).map(mcpProfile);
    return paginated(profiles, query);
  }

  async function manifest({ query, apiOrigin }: RouteContext): Promise<Response> {
    const platform = query.get("platform") || "macos";
    const overrides = readOverrides();
    const workflows: JsonObject[] = [];
    for (const workflow of DEMO_WORKFLOWS) {
      if (effective(workflow, overrides).enabled) workflows.push(await manifestWorkflow(workflow, apiOrigin, platform));
    }
    return dataResponse({
      manifest_snapshot_id: `snap-${randomBase36(8)}`,
      payload_sha256: await digest(JSON.stringify(workflows)),
      generated_at: isoNow(),
      organization: { id: DEMO_ORGANIZATION.id, slug: DEMO_ORGANIZATION.slug, name: DEMO_ORGANIZATION.name },
      device: {
        id: query.get("device_id") || "device",
        platform,
        app_version: query.get("app_version") || "0.1.0",
      },
      workflows,
    });
  }

  function createSyncRun({ body }: RouteContext): Response {
    const run: SyncRun = { id: crypto.randomUUID(), status: "started", items: 0, deviceId: body.device_id ?? null, finishedAt: null };
    syncRuns.set(run.id, run);
    return dataResponse({ id: run.id, status: run.status }, 201);
  }

  function syncRun(id: string): SyncRun {
    const run = syncRuns.get(id);
    if (run === undefined) throw new HubError(404, "UNKNOWN", "Sync run not found.");
    return run;
  }

  const FINISHED_STATUSES = new Set(["succeeded", "failed", "partial", "canceled"]);

  function patchSyncRun({ params, body }: RouteContext): Response {
    const run = syncRun(params[0] as string);
    if (typeof body.status === "string") run.status = body.status;
    run.finishedAt = body.finished_at ?? null;
    if (FINISHED_STATUSES.has(run.status)) {
      run.finishedAt ??= isoNow();
      const device = typeof run.deviceId === "string" ? deviceById(run.deviceId) : undefined;
      if (device !== undefined) {
        device.last_sync_at = String(run.finishedAt);
        device.last_sync_status =
          run.status === "succeeded" ? "synced" : run.status === "failed" || run.status === "partial" ? "failed" : "unknown";
      }
    }
    return dataResponse({ id: run.id, status: run.status, finished_at: run.finishedAt });
  }

  function postSyncItems({ params, body }: RouteContext): Response {
    const run = syncRun(params[0] as string);
    const created = Array.isArray(body.items) ? body.items.length : 0;
    run.items += created;
    return dataResponse({ created }, 201);
  }

  async function serveArtifact({ url }: RouteContext, logicalPath: string): Promise<Response> {
    const expires = url.searchParams.get("expires");
    const signature = url.searchParams.get("signature");
    if (expires === null || signature === null || signature === "") {
      throw new HubError(403, "ARTIFACT_URL_SIGNATURE_REQUIRED", "Artifact download URL is not signed.");
    }
    const expected = await sign(logicalPath, expires);
    if (!/^\d+$/.test(expires) || signature.toLowerCase() !== expected) {
      throw new HubError(403, "ARTIFACT_URL_INVALID", "Artifact download URL signature is invalid.");
    }
    if (now() >= Number(expires) * 1000) {
      throw new HubError(403, "ARTIFACT_URL_EXPIRED", "Artifact download URL has expired.", {
        retryable: true,
        action: "refresh_manifest",
      });
    }
    const bytes = artifacts.get(logicalPath);
    if (bytes === undefined) throw new HubError(404, "ARTIFACT_NOT_FOUND", "Artifact not found.");
    return new Response(chunkedStream(bytes), {
      status: 200,
      headers: { "Content-Type": "application/octet-stream", "Content-Length": String(bytes.length) },
    });
  }

  const noContent = (): Response => new Response(null, { status: 204 });

  const routes: Route[] = (
    [
      ["POST", "/auth/login", login],
      ["POST", "/auth/refresh", refresh],
      ["POST", "/auth/logout", noContent],
      ["GET", "/me", me],
      ["POST", "/devices/register", registerDevice],
      ["PATCH", "/devices/:id/heartbeat", heartbeat],
      ["GET", "/devices", listDevices],
      ["GET", "/workflows", listWorkflows],
      ["GET", "/workflows/:id", ({ params }: RouteContext) => dataResponse(workflowDetail(findWorkflow(params[0] as string)))],
      ["PATCH", "/workflows/:id/settings", updateWorkflowSettings],
      ["GET", "/skills", listSkills],
      ["GET", "/mcp-profiles", listMcpProfiles],
      ["GET", "/manifests", manifest],
      ["POST", "/sync-runs", createSyncRun],
      ["PATCH", "/sync-runs/:id", patchSyncRun],
      ["POST", "/sync-runs/:id/items", postSyncItems],
      // The app update endpoint: the demo never offers an update.
      ["GET", "/app/update/:target/:arch/:version", noContent],
    ] as const
  ).map(([method, path, handler]) => ({ method, segments: path.split("/").slice(1), handler }));

  /** Routes reachable without a bearer token: sign-in, and the app update endpoint. */
  function isPublic(segments: string[]): boolean {
    return segments[0] === "auth" || (segments[0] === "app" && segments[1] === "update");
  }

  async function readBody(request: Request): Promise<JsonObject> {
    if (request.method === "GET" || request.method === "HEAD") return {};
    const raw = await request.text();
    if (raw.trim() === "") return {};
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch {
      throw new HubError(400, "VALIDATION_ERROR", "Request body is not valid JSON.");
    }
    return isObject(parsed) ? parsed : {};
  }

  async function route(request: Request): Promise<Response> {
    const method = request.method.toUpperCase();
    const url = new URL(request.url);
    const { base, route: path } = splitApiPath(url.pathname);
    const apiOrigin = `${url.origin === "null" ? `${url.protocol}//${url.host}` : url.origin}${base}`;
    const context: RouteContext = { method, url, apiOrigin, params: [], query: url.searchParams, body: {} };

    if (method === "GET" && path.startsWith(ARTIFACT_ROUTE)) {
      let logicalPath: string;
      try {
        logicalPath = decodeURIComponent(path.slice(ARTIFACT_ROUTE.length));
      } catch {
        throw new HubError(403, "ARTIFACT_URL_INVALID", "Artifact download URL signature is invalid.");
      }
      return serveArtifact(context, logicalPath);
    }

    const segments = path.split("/").slice(1);
    if (!isPublic(segments)) {
      const authorization = request.headers.get("Authorization") ?? "";
      if (!authorization.startsWith("Bearer ") || authorization.length <= 7) {
        throw new HubError(401, "AUTH_EXPIRED", "Access token expired.");
      }
    }
    for (const candidate of routes) {
      const params = matchRoute(candidate, method, segments);
      if (params === undefined) continue;
      return candidate.handler({ ...context, params, body: await readBody(request) });
    }
    throw new HubError(404, "UNKNOWN", `No mock handler for ${method} ${path}`);
  }

  async function handle(request: Request): Promise<Response> {
    try {
      return await route(request);
    } catch (error) {
      if (error instanceof HubError) return hubErrorResponse(error.status, error.code, error.message, error.details);
      return hubErrorResponse(500, "UNKNOWN", `Demo hub failure: ${messageOf(error)}`);
    }
  }

  async function download(url: string, onProgress?: DemoDownloadProgress): Promise<Uint8Array> {
    await delay(DOWNLOAD_DELAY_MS);
    let bytes: Uint8Array | undefined;
    if (url.startsWith(MOCK_FILE_PREFIX)) {
      bytes = artifacts.get(url.slice(MOCK_FILE_PREFIX.length));
    } else {
      let parsed: URL | undefined;
      try {
        parsed = new URL(url);
      } catch {
        parsed = undefined;
      }
      if (parsed !== undefined && splitApiPath(parsed.pathname).route.startsWith(ARTIFACT_ROUTE)) {
        const response = await handle(new Request(parsed));
        if (!response.ok) {
          const envelope = (await response.json().catch(() => null)) as { error?: { code?: string; message?: string; details?: unknown } } | null;
          throw new DemoDownloadError(
            envelope?.error?.code ?? "ARTIFACT_DOWNLOAD_FAILED",
            response.status,
            envelope?.error?.message ?? `Artifact download failed (${response.status}).`,
            envelope?.error?.details,
          );
        }
        bytes = new Uint8Array(await response.arrayBuffer());
      }
    }
    if (bytes === undefined) throw new DemoDownloadError("ARTIFACT_NOT_FOUND", null, `Mock download not found: ${url}`);
    onProgress?.(bytes.length, bytes.length);
    return bytes.slice();
  }

  return { handle, artifactUrl, download };
}
