/**
 * The one client of the hub service.
 *
 * It builds and sends requests (JSON, a request id on every call), unwraps the
 * hub's envelope into data or an `ApiError`, pages through lists and holds the
 * sign-in tokens: the access token in memory only, the refresh token also in
 * secure storage while the sign-in is remembered (at most 30 days from
 * sign-in). An expired access token is refreshed once, shared by every
 * waiting caller, and the request repeated.
 *
 * A refresh that could not reach the hub, or that the hub answered with a
 * server error or 429, says nothing about the refresh token: the tokens and
 * the remember window stay, the waiting requests fail with that error and the
 * sign-in is not declared lost. Only an answer that rejects the credential, or
 * the end of the remember window, loses the sign-in.
 */

import { singleFlight } from "../lib/async";
import { hexOf } from "../lib/digest";
import { errorDisplayText } from "../lib/errors";
import { isJsonObject, textOf } from "../lib/json";
import type { SecureStorage } from "../settings/secureStorage";
import { ApiError } from "./apiError";
import { envelopeError, isExpiry, rejectsCredential, unwrapEnvelope, type HubRawResponse } from "./envelope";
import { hubRootForDelegates, hubRootOf } from "./hubRoot";
import type {
  DelegatedCredential,
  DeviceHeartbeat,
  DeviceRegistration,
  HubDevice,
  HubWorkflow,
  HubWorkflowDetail,
  LoginPayload,
  ManifestQuery,
  MeQuery,
  MeResponse,
  SyncRunCreated,
  WorkflowSettingsChange,
  WorkflowSettingsResult,
} from "./records";

/** The transport under the client: a standard fetch of one Request. */
export type HubFetch = (request: Request) => Promise<Response>;

export type QueryValue = string | null | undefined;
export type HubQuery = Readonly<Record<string, QueryValue>>;

export interface HubRequest {
  method: string;
  /** Relative to the hub base URL, beginning with "/". */
  path: string;
  /** Entries without a value are left out. */
  query?: HubQuery;
  body?: unknown;
  headers?: Readonly<Record<string, string>>;
  cache?: RequestCache;
}

export interface RequestOptions {
  /** Send the Authorization header and handle expiry (default true). */
  auth?: boolean;
}

// ---------------------------------------------------------------------------
// The client

export const REMEMBER_WINDOW_MS = 2_592_000_000;
export const REFRESH_TOKEN_KEY = "refresh_token";
export const REMEMBER_UNTIL_KEY = "refresh_token_remember_until";
export const PAGE_SIZE = 100;

export interface HubClientOptions {
  /** The hub base URL (ends in /api/v1); a bare path resolves against the page origin. */
  baseUrl: string;
  /** The network by default; the demo hub's transport in a demo build. */
  transport?: HubFetch;
  secureStorage: SecureStorage;
  /** Milliseconds since the epoch. */
  now?: () => number;
  /** The page's own origin; read from the page by default. */
  pageOrigin?: () => string | undefined;
  /** The hub origin, when the base URL is a bare path. */
  hubOrigin?: string;
  newRequestId?: () => string;
  warn?: (message: string) => void;
}

function defaultPageOrigin(): string | undefined {
  const origin = typeof location === "undefined" ? undefined : location.origin;
  return origin === undefined || origin === "" || origin === "null" ? undefined : origin;
}

function randomUuid(): string {
  const crypto = globalThis.crypto;
  if (typeof crypto?.randomUUID === "function") return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = hexOf(bytes);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function headerValue(headers: Readonly<Record<string, string>> | undefined, name: string): string | undefined {
  if (headers === undefined) return undefined;
  const lower = name.toLowerCase();
  for (const [key, value] of Object.entries(headers)) if (key.toLowerCase() === lower) return value;
  return undefined;
}

function defaultFetch(request: Request): Promise<Response> {
  return fetch(request);
}

type RefreshOutcome = "refreshed" | "rejected";

export class HubClient {
  private readonly baseUrl: string;
  private readonly fetchRequest: HubFetch;
  private readonly secure: SecureStorage;
  private readonly now: () => number;
  private readonly pageOrigin: () => string | undefined;
  private readonly hubOrigin: string;
  private readonly newRequestId: () => string;
  private readonly warn: (message: string) => void;

  private accessToken: string | null = null;
  private refreshToken: string | null = null;
  private rememberUntil: number | null = null;
  /** Raised whenever the tokens are forgotten, so a late refresh cannot bring them back. */
  private generation = 0;
  private onAuthLost: (() => void) | undefined;
  private readonly sharedRefresh = singleFlight<RefreshOutcome>();

  constructor(options: HubClientOptions) {
    this.baseUrl = options.baseUrl;
    this.fetchRequest = options.transport ?? defaultFetch;
    this.secure = options.secureStorage;
    this.now = options.now ?? Date.now;
    this.pageOrigin = options.pageOrigin ?? defaultPageOrigin;
    this.hubOrigin =
      options.hubOrigin ?? (hubRootOf(options.baseUrl) === undefined ? "" : new URL(options.baseUrl).origin);
    this.newRequestId = options.newRequestId ?? randomUuid;
    this.warn = options.warn ?? ((message: string) => console.warn(message));
  }

  setOnAuthLost(callback: (() => void) | undefined): void {
    this.onAuthLost = callback;
  }

  currentAccessToken(): string | null {
    return this.accessToken;
  }

  /** The end of the remember window, or null when the sign-in is not remembered. */
  currentRememberUntil(): number | null {
    return this.rememberUntil;
  }

  // -- transport -------------------------------------------------------------

  /** The full URL of a request. */
  buildUrl(path: string, query?: HubQuery): URL {
    const base = this.baseUrl.endsWith("/") ? this.baseUrl.slice(0, -1) : this.baseUrl;
    const url = new URL(base + path, this.pageOrigin());
    if (query !== undefined) {
      for (const [key, value] of Object.entries(query)) {
        if (value !== undefined && value !== null) url.searchParams.append(key, value);
      }
    }
    return url;
  }

  /** Sends one request; throws only when the hub cannot be reached. */
  async transport(request: HubRequest): Promise<HubRawResponse> {
    const method = request.method.toUpperCase();
    const requestId = headerValue(request.headers, "X-Request-ID") ?? this.newRequestId();
    const networkError = (): ApiError => {
      this.warn(`[api] ${method} ${request.path} → network error (reqId=${requestId})`);
      return new ApiError("Network request failed", { code: "NETWORK_ERROR", status: 0, requestId });
    };
    let response: Response;
    let body: string;
    try {
      const headers = new Headers({ "Content-Type": "application/json", Accept: "application/json" });
      for (const [name, value] of Object.entries(request.headers ?? {})) headers.set(name, value);
      headers.set("X-Request-ID", requestId);
      const init: RequestInit = { method, headers };
      if (request.cache !== undefined) init.cache = request.cache;
      if (request.body !== undefined) init.body = JSON.stringify(request.body);
      response = await this.fetchRequest(new Request(this.buildUrl(request.path, request.query), init));
      body = await response.text();
    } catch {
      throw networkError();
    }
    let json: unknown = null;
    if (body !== "") {
      try {
        json = JSON.parse(body);
      } catch {
        json = null;
      }
    }
    if (response.status >= 400) {
      const hubId = textOf(envelopeError(json)?.request_id);
      this.warn(`[api] ${method} ${request.path} → ${response.status} (reqId=${hubId ?? requestId})`);
    }
    return { status: response.status, json };
  }

  // -- sending ---------------------------------------------------------------

  /** Sends a request with the Authorization header, refreshing and retrying once on expiry. */
  async send(request: HubRequest, options: RequestOptions = {}): Promise<HubRawResponse> {
    const auth = options.auth ?? true;
    const headers: Record<string, string> = { ...request.headers };
    const usedToken = auth ? this.accessToken : null;
    if (usedToken !== null) headers.Authorization = `Bearer ${usedToken}`;
    const first = await this.transport({ ...request, headers });
    if (!auth || !isExpiry(first)) return first;

    // A request sent with a token that a refresh has replaced since simply
    // retries with the new one.
    if (this.accessToken === null || this.accessToken === usedToken) {
      const outcome = await this.sharedRefresh.run(() => this.refreshOnce());
      if (outcome === "rejected") return first;
    }
    const retryToken = this.accessToken;
    if (retryToken === null) return first;
    headers.Authorization = `Bearer ${retryToken}`;
    const second = await this.transport({ ...request, headers });
    // Expired right after a refresh: the hub no longer accepts this sign-in.
    if (isExpiry(second) && this.accessToken === retryToken) await this.loseSignIn();
    return second;
  }

  /** Sends a request and returns the envelope's data, or throws `ApiError`. */
  async request<T = unknown>(request: HubRequest, options: RequestOptions = {}): Promise<T> {
    return unwrapEnvelope<T>(await this.send(request, options)).data as T;
  }

  /** Every item of a paginated list, fetched 100 at a time. */
  async fetchAll<T = unknown>(path: string, query: HubQuery = {}): Promise<T[]> {
    const items: T[] = [];
    for (let page = 1; ; page += 1) {
      const answer = unwrapEnvelope<unknown>(
        await this.send({ method: "GET", path, query: { ...query, page: String(page), page_size: String(PAGE_SIZE) } }),
      );
      const pageItems = Array.isArray(answer.data) ? (answer.data as T[]) : [];
      items.push(...pageItems);
      const pagination = answer.pagination;
      if (pagination === undefined || pageItems.length === 0) break;
      // Without a usable total there is no telling how many pages remain.
      if (typeof pagination.total !== "number" || !Number.isFinite(pagination.total)) break;
      if (items.length >= pagination.total) break;
    }
    return items;
  }

  // -- tokens ----------------------------------------------------------------

  /**
   * Runs the shared refresh. True when new tokens were obtained, false when
   * the sign-in is lost; rejects with the `ApiError` when the hub could not be
   * reached or failed (the tokens are kept).
   */
  async refreshSession(): Promise<boolean> {
    return (await this.sharedRefresh.run(() => this.refreshOnce())) === "refreshed";
  }

  private async refreshOnce(): Promise<RefreshOutcome> {
    const generation = this.generation;
    if (this.rememberUntil !== null && this.rememberUntil <= this.now()) {
      await this.loseSignIn();
      return "rejected";
    }
    const refreshToken = this.refreshToken ?? (await this.loadStoredToken());
    if (refreshToken === null) {
      await this.loseSignIn();
      return "rejected";
    }
    const answer = await this.transport({
      method: "POST",
      path: "/auth/refresh",
      body: { refresh_token: refreshToken },
    });
    if (generation !== this.generation) return "rejected";
    const data = isJsonObject(answer.json) ? answer.json.data : undefined;
    const access = isJsonObject(data) ? textOf(data.access_token) : undefined;
    if (
      answer.status >= 200 &&
      answer.status <= 299 &&
      access !== undefined &&
      envelopeError(answer.json) === undefined
    ) {
      const next = isJsonObject(data) ? textOf(data.refresh_token) : undefined;
      await this.storeTokens(access, next ?? refreshToken, this.rememberUntil);
      return "refreshed";
    }
    if (rejectsCredential(answer)) {
      await this.loseSignIn();
      return "rejected";
    }
    // The hub failed or answered without tokens: keep the sign-in for later.
    const error = envelopeError(answer.json);
    if (error !== undefined || answer.status < 200 || answer.status > 299) unwrapEnvelope(answer);
    throw new ApiError("Request failed", { code: "UNKNOWN", status: answer.status });
  }

  /** Puts a token pair in memory and, while the window lasts, in secure storage. */
  private async storeTokens(access: string, refresh: string, window: number | null): Promise<void> {
    this.accessToken = access;
    this.refreshToken = refresh;
    this.rememberUntil = window !== null && window > this.now() ? window : null;
    try {
      if (this.rememberUntil !== null) {
        await this.secure.set(REFRESH_TOKEN_KEY, refresh);
        await this.secure.set(REMEMBER_UNTIL_KEY, String(this.rememberUntil));
      } else {
        await this.removeStoredKeys();
      }
    } catch (error) {
      this.warn(`[api] Could not store the sign-in: ${errorDisplayText(error)}`);
    }
  }

  private async removeStoredKeys(): Promise<void> {
    await this.secure.remove(REFRESH_TOKEN_KEY);
    await this.secure.remove(REMEMBER_UNTIL_KEY);
  }

  /** Forgets every token, in memory and storage, without notification. */
  private async forgetTokens(): Promise<void> {
    this.generation += 1;
    this.accessToken = null;
    this.refreshToken = null;
    this.rememberUntil = null;
    try {
      await this.removeStoredKeys();
    } catch (error) {
      this.warn(`[api] Could not remove the stored sign-in: ${errorDisplayText(error)}`);
    }
  }

  private async loseSignIn(): Promise<void> {
    await this.forgetTokens();
    try {
      this.onAuthLost?.();
    } catch (error) {
      this.warn(`[api] The sign-in-lost handler failed: ${errorDisplayText(error)}`);
    }
  }

  /** The stored refresh token by the remember-window rule, loaded into memory; null when none. */
  private async loadStoredToken(): Promise<string | null> {
    const token = await this.secure.get(REFRESH_TOKEN_KEY);
    if (token === null || token === "") {
      await this.secure.remove(REMEMBER_UNTIL_KEY);
      return null;
    }
    const storedWindow = await this.secure.get(REMEMBER_UNTIL_KEY);
    const now = this.now();
    const windowEnd = storedWindow !== null ? Number(storedWindow) : now + REMEMBER_WINDOW_MS;
    if (!Number.isFinite(windowEnd) || windowEnd <= now) {
      await this.forgetTokens();
      return null;
    }
    this.refreshToken = token;
    this.rememberUntil = windowEnd;
    if (storedWindow === null) await this.secure.set(REMEMBER_UNTIL_KEY, String(windowEnd));
    return token;
  }

  /** True when a valid stored refresh token exists; also loads it into memory. */
  async hasStoredSession(): Promise<boolean> {
    try {
      return (await this.loadStoredToken()) !== null;
    } catch (error) {
      this.warn(`[api] Could not read the stored sign-in: ${errorDisplayText(error)}`);
      return false;
    }
  }

  // -- session ---------------------------------------------------------------

  /** Signs in; with `remember` (the default) the sign-in is kept for 30 days. */
  async login(email: string, password: string, options: { remember?: boolean } = {}): Promise<LoginPayload> {
    const remember = options.remember ?? true;
    const payload = await this.request<LoginPayload>(
      { method: "POST", path: "/auth/login", body: { email, password } },
      { auth: false },
    );
    if (
      !isJsonObject(payload) ||
      typeof payload.access_token !== "string" ||
      typeof payload.refresh_token !== "string"
    ) {
      throw new ApiError("The hub's sign-in answer carries no tokens.", { code: "UNKNOWN", status: 200 });
    }
    this.generation += 1;
    await this.storeTokens(
      payload.access_token,
      payload.refresh_token,
      remember ? this.now() + REMEMBER_WINDOW_MS : null,
    );
    return payload;
  }

  /** Revokes the refresh token at the hub (failures ignored) and forgets all tokens. */
  async logout(): Promise<void> {
    let refreshToken = this.refreshToken;
    if (refreshToken === null) {
      try {
        refreshToken = await this.secure.get(REFRESH_TOKEN_KEY);
      } catch {
        refreshToken = null;
      }
    }
    if (refreshToken !== null && refreshToken !== "") {
      try {
        await this.transport({ method: "POST", path: "/auth/logout", body: { refresh_token: refreshToken } });
      } catch {
        // The tokens are forgotten locally whatever the hub says.
      }
    }
    await this.forgetTokens();
  }

  /** A freshly refreshed access token for the Gateway to act on the user's behalf. */
  async delegatedCredential(): Promise<DelegatedCredential> {
    const refreshed = await this.refreshSession();
    if (!refreshed || this.accessToken === null) {
      throw new ApiError("Not signed in.", { code: "AUTH_EXPIRED", status: 0 });
    }
    return { type: "customer_access_token", accessToken: this.accessToken };
  }

  /** The hub URL the Gateway is told to use. */
  hubRootForDelegates(): string {
    return hubRootForDelegates({ baseUrl: this.baseUrl, hubOrigin: this.hubOrigin, pageOrigin: this.pageOrigin() });
  }

  // -- endpoints -------------------------------------------------------------

  me(query: MeQuery = {}): Promise<MeResponse> {
    return this.request<MeResponse>({ method: "GET", path: "/me", query: { ...query } });
  }

  registerDevice(body: DeviceRegistration): Promise<HubDevice> {
    return this.request<HubDevice>({ method: "POST", path: "/devices/register", body });
  }

  heartbeatDevice(deviceId: string, body: DeviceHeartbeat): Promise<unknown> {
    return this.request({ method: "PATCH", path: `/devices/${deviceId}/heartbeat`, body });
  }

  getDevices(organizationId: string, status?: string): Promise<HubDevice[]> {
    return this.fetchAll<HubDevice>("/devices", { organization_id: organizationId, status });
  }

  getWorkflows(organizationId: string, enabledOnly = false): Promise<HubWorkflow[]> {
    return this.fetchAll<HubWorkflow>("/workflows", {
      organization_id: organizationId,
      enabled: enabledOnly ? "true" : undefined,
    });
  }

  getWorkflow(workflowId: string, organizationId: string): Promise<HubWorkflowDetail> {
    return this.request<HubWorkflowDetail>({
      method: "GET",
      path: `/workflows/${workflowId}`,
      query: { organization_id: organizationId },
    });
  }

  updateWorkflowSettings(workflowId: string, body: WorkflowSettingsChange): Promise<WorkflowSettingsResult> {
    return this.request<WorkflowSettingsResult>({ method: "PATCH", path: `/workflows/${workflowId}/settings`, body });
  }

  getSkills<T = unknown>(organizationId: string, workflowId?: string | null): Promise<T[]> {
    return this.fetchAll<T>("/skills", { organization_id: organizationId, workflow_id: workflowId });
  }

  getMcpProfiles<T = unknown>(organizationId: string, workflowId?: string | null): Promise<T[]> {
    return this.fetchAll<T>("/mcp-profiles", { organization_id: organizationId, workflow_id: workflowId });
  }

  getManifest<T = unknown>(query: ManifestQuery): Promise<T> {
    return this.request<T>({ method: "GET", path: "/manifests", query: { ...query }, cache: "no-store" });
  }

  createSyncRun(body: unknown): Promise<SyncRunCreated> {
    return this.request<SyncRunCreated>({ method: "POST", path: "/sync-runs", body });
  }

  patchSyncRun(runId: string, body: unknown): Promise<unknown> {
    return this.request({ method: "PATCH", path: `/sync-runs/${runId}`, body });
  }

  postSyncItems(runId: string, items: unknown[]): Promise<unknown> {
    return this.request({ method: "POST", path: `/sync-runs/${runId}/items`, body: { items } });
  }
}
