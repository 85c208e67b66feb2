import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { listenOnLoopback } from "../../tests/support/loopback";
import type { SecureStorage } from "../settings/secureStorage";
import { ApiError } from "./apiError";
import { HubClient, REFRESH_TOKEN_KEY, REMEMBER_UNTIL_KEY, REMEMBER_WINDOW_MS, type HubFetch } from "./hubClient";

const DAY_MS = 86_400_000;

/** Secure storage over a plain map, so tests can look at what was kept. */
function memorySecureStorage(initial: Record<string, string> = {}): SecureStorage & { values: Map<string, string> } {
  const values = new Map(Object.entries(initial));
  return {
    values,
    get: async (key) => values.get(key) ?? null,
    set: async (key, value) => {
      values.set(key, value);
    },
    remove: async (key) => {
      values.delete(key);
    },
  };
}

function json(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
}

// ---------------------------------------------------------------------------
// A scripted hub on 127.0.0.1

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage["headers"];
  rawHeaders: string[];
  body: string;
}

type Route = (
  seen: Seen,
) => { status: number; body?: unknown; raw?: string } | Promise<{ status: number; body?: unknown; raw?: string }>;

interface LoopbackHub {
  baseUrl: string;
  seen: Seen[];
  route: { current: Route };
  close(): Promise<void>;
}

async function startHub(route: Route): Promise<LoopbackHub> {
  const seen: Seen[] = [];
  const holder = { current: route };
  const server: Server = createServer((request: IncomingMessage, response: ServerResponse) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      const entry: Seen = {
        method: request.method ?? "",
        url: request.url ?? "",
        headers: request.headers,
        rawHeaders: request.rawHeaders,
        body: Buffer.concat(chunks).toString("utf8"),
      };
      seen.push(entry);
      void Promise.resolve(holder.current(entry)).then((answer) => {
        const text = answer.raw ?? (answer.body === undefined ? "" : JSON.stringify(answer.body));
        response.writeHead(answer.status, { "Content-Type": "application/json" });
        response.end(text);
      });
    });
  });
  const origin = await listenOnLoopback(server);
  return {
    baseUrl: `${origin}/api/v1`,
    seen,
    route: holder,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** A base URL on 127.0.0.1 where nothing listens. */
async function deadBaseUrl(): Promise<string> {
  const hub = await startHub(() => ({ status: 200 }));
  const url = hub.baseUrl;
  await hub.close();
  return url;
}

const pathOf = (seen: Seen): string => new URL(seen.url, "http://x").pathname;

describe("network transport against a loopback hub", () => {
  let hub: LoopbackHub;
  let warnings: string[];

  beforeEach(async () => {
    warnings = [];
    hub = await startHub(() => ({ status: 200, body: { data: { ok: true } } }));
  });
  afterEach(async () => {
    await hub.close();
  });

  const client = (baseUrl = hub.baseUrl) =>
    new HubClient({
      baseUrl,
      secureStorage: memorySecureStorage(),
      newRequestId: () => "req-own",
      warn: (message) => warnings.push(message),
    });

  it("builds the URL from the base, the path and the present query entries", async () => {
    await client(`${hub.baseUrl}/`).transport({
      method: "GET",
      path: "/workflows",
      query: { organization_id: "org 1", workflow_id: undefined, status: null, enabled: "true" },
    });
    expect(hub.seen[0]!.url).toBe("/api/v1/workflows?organization_id=org+1&enabled=true");
  });

  it("sends JSON headers, lets the caller override them and sets the request id last", async () => {
    await client().transport({
      method: "post",
      path: "/sync-runs",
      body: { a: 1 },
      headers: { Accept: "text/plain", "x-request-id": "req-caller" },
    });
    const seen = hub.seen[0]!;
    expect(seen.method).toBe("POST");
    expect(seen.headers["content-type"]).toBe("application/json");
    expect(seen.headers.accept).toBe("text/plain");
    expect(seen.headers["x-request-id"]).toBe("req-caller");
    expect(seen.body).toBe('{"a":1}');
  });

  it("uses its own request id when the caller sets none, and sends the manifest request uncached", async () => {
    const answer = await client().transport({ method: "GET", path: "/manifests", cache: "no-store" });
    expect(answer).toEqual({ status: 200, json: { data: { ok: true } } });
    expect(hub.seen[0]!.headers["x-request-id"]).toBe("req-own");
  });

  it.each([
    [
      "an envelope's request id",
      { error: { code: "VALIDATION_ERROR", message: "bad", request_id: "req-hub" } },
      undefined,
      "req-hub",
    ],
    ["its own request id without one", undefined, "", "req-own"],
    ["its own request id for a body that is not JSON", undefined, "<html>", "req-own"],
  ])("warns about an error status with %s and returns the answer", async (_name, body, raw, id) => {
    hub.route.current = () => (raw === undefined ? { status: 422, body } : { status: 422, raw });
    const answer = await client().transport({ method: "GET", path: "/me" });
    expect(answer.status).toBe(422);
    expect(answer.json).toEqual(body ?? null);
    expect(warnings).toEqual([`[api] GET /me → 422 (reqId=${id})`]);
  });

  it("turns an unreachable hub into NETWORK_ERROR with status 0 and a warning", async () => {
    const unreachable = client(await deadBaseUrl());
    const error = await unreachable.transport({ method: "GET", path: "/me" }).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({
      code: "NETWORK_ERROR",
      status: 0,
      message: "Network request failed",
      requestId: "req-own",
    });
    expect(warnings).toEqual(["[api] GET /me → network error (reqId=req-own)"]);
  });
});

describe("shared refresh against a loopback hub", () => {
  let hub: LoopbackHub;
  let refreshes: number;
  let refreshAnswer: () => { status: number; body?: unknown };

  beforeEach(async () => {
    refreshes = 0;
    refreshAnswer = () => ({ status: 200, body: { data: { access_token: "access-2", refresh_token: "refresh-2" } } });
    hub = await startHub(async (seen) => {
      const path = pathOf(seen);
      if (path === "/api/v1/auth/login") {
        return {
          status: 200,
          body: { data: { access_token: "access-1", refresh_token: "refresh-1", organizations: [] } },
        };
      }
      if (path === "/api/v1/auth/refresh") {
        refreshes += 1;
        // Answer late so that both expiring requests wait on the same refresh.
        await new Promise((resolve) => setTimeout(resolve, 30));
        return refreshAnswer();
      }
      if (seen.headers.authorization === "Bearer access-2") return { status: 200, body: { data: { path } } };
      return { status: 401, body: { error: { code: "AUTH_EXPIRED", message: "expired", request_id: "r" } } };
    });
  });
  afterEach(async () => {
    await hub.close();
  });

  async function signedIn(secure = memorySecureStorage()) {
    const onLost = vi.fn();
    const client = new HubClient({ baseUrl: hub.baseUrl, secureStorage: secure, warn: () => undefined });
    client.setOnAuthLost(onLost);
    await client.login("a@b.c", "pw", { remember: true });
    return { client, onLost, secure };
  }

  it("answers two concurrent expiries with one refresh and two retries", async () => {
    const { client, onLost } = await signedIn();
    const results = await Promise.all([
      client.request({ method: "GET", path: "/workflows" }),
      client.request({ method: "GET", path: "/skills" }),
    ]);
    expect(results).toEqual([{ path: "/api/v1/workflows" }, { path: "/api/v1/skills" }]);
    expect(refreshes).toBe(1);
    const calls = (path: string) =>
      hub.seen.filter((seen) => pathOf(seen) === path).map((seen) => seen.headers.authorization);
    expect(calls("/api/v1/workflows")).toEqual(["Bearer access-1", "Bearer access-2"]);
    expect(calls("/api/v1/skills")).toEqual(["Bearer access-1", "Bearer access-2"]);
    const refreshBody = hub.seen.find((seen) => pathOf(seen) === "/api/v1/auth/refresh")!;
    expect(refreshBody.headers.authorization).toBeUndefined();
    expect(JSON.parse(refreshBody.body)).toEqual({ refresh_token: "refresh-1" });
    expect(client.currentAccessToken()).toBe("access-2");
    expect(onLost).not.toHaveBeenCalled();
  });

  it.each([
    [
      "a 503",
      { status: 503, body: { error: { code: "SERVICE_UNAVAILABLE", message: "maintenance" } } },
      "SERVICE_UNAVAILABLE",
      503,
    ],
    ["a 500 without a body", { status: 500 }, "UNKNOWN", 500],
    ["a 429", { status: 429, body: { error: { code: "RATE_LIMITED", message: "slow down" } } }, "RATE_LIMITED", 429],
  ])(
    "keeps the remembered sign-in when the refresh gets %s, failing the waiting requests",
    async (_name, answer, code, status) => {
      const { client, onLost, secure } = await signedIn();
      const storedBefore = new Map(secure.values);
      refreshAnswer = () => answer;
      const outcomes = await Promise.allSettled([
        client.request({ method: "GET", path: "/workflows" }),
        client.request({ method: "GET", path: "/skills" }),
      ]);
      for (const outcome of outcomes) {
        expect(outcome.status).toBe("rejected");
        expect((outcome as PromiseRejectedResult).reason).toMatchObject({ name: "ApiError", code, status });
      }
      expect(refreshes).toBe(1);
      expect(onLost).not.toHaveBeenCalled();
      expect(secure.values).toEqual(storedBefore);

      // Once the hub is back, the kept refresh token still works.
      refreshAnswer = () => ({ status: 200, body: { data: { access_token: "access-2", refresh_token: "refresh-2" } } });
      await expect(client.request({ method: "GET", path: "/me" })).resolves.toEqual({ path: "/api/v1/me" });
      expect(secure.values.get(REFRESH_TOKEN_KEY)).toBe("refresh-2");
      expect(secure.values.get(REMEMBER_UNTIL_KEY)).toBe(storedBefore.get(REMEMBER_UNTIL_KEY));
    },
  );

  it("keeps the remembered sign-in when the hub cannot be reached for the refresh", async () => {
    const secure = memorySecureStorage({
      [REFRESH_TOKEN_KEY]: "refresh-1",
      [REMEMBER_UNTIL_KEY]: String(Date.now() + DAY_MS),
    });
    const onLost = vi.fn();
    const offline = new HubClient({ baseUrl: await deadBaseUrl(), secureStorage: secure, warn: () => undefined });
    offline.setOnAuthLost(onLost);
    expect(await offline.hasStoredSession()).toBe(true);
    await expect(offline.refreshSession()).rejects.toMatchObject({ code: "NETWORK_ERROR", status: 0 });
    expect(onLost).not.toHaveBeenCalled();
    expect(secure.values.get(REFRESH_TOKEN_KEY)).toBe("refresh-1");

    // The next start, online, restores.
    const online = new HubClient({ baseUrl: hub.baseUrl, secureStorage: secure, warn: () => undefined });
    expect(await online.hasStoredSession()).toBe(true);
    await expect(online.refreshSession()).resolves.toBe(true);
  });

  it.each([
    [
      "401 with REFRESH_TOKEN_INVALID",
      { status: 401, body: { error: { code: "REFRESH_TOKEN_INVALID", message: "no" } } },
    ],
    ["400 without a code", { status: 400, body: { error: { message: "bad" } } }],
    ["403", { status: 403 }],
    [
      "a 500 carrying REFRESH_TOKEN_INVALID",
      { status: 500, body: { error: { code: "REFRESH_TOKEN_INVALID", message: "no" } } },
    ],
  ])("loses the sign-in once when the refresh is rejected with %s", async (_name, answer) => {
    const { client, onLost, secure } = await signedIn();
    refreshAnswer = () => answer;
    const outcomes = await Promise.allSettled([
      client.request({ method: "GET", path: "/workflows" }),
      client.request({ method: "GET", path: "/skills" }),
    ]);
    for (const outcome of outcomes) {
      expect((outcome as PromiseRejectedResult).reason).toMatchObject({ code: "AUTH_EXPIRED", status: 401 });
    }
    expect(refreshes).toBe(1);
    expect(onLost).toHaveBeenCalledTimes(1);
    expect(secure.values.size).toBe(0);
    expect(client.currentAccessToken()).toBeNull();
  });
});

// ---------------------------------------------------------------------------
// Pure rules with a fake transport

type Handler = (request: Request) => Response | Promise<Response>;

function fakeHub(handler: Handler): HubFetch & { requests: Request[] } {
  const requests: Request[] = [];
  const transport = async (request: Request) => {
    requests.push(request.clone());
    return handler(request);
  };
  return Object.assign(transport, { requests });
}

const BASE = "https://hub.example.com/api/v1";

function pathname(request: Request): string {
  return new URL(request.url).pathname.replace("/api/v1", "");
}

describe("remember window", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-01-01T00:00:00Z"));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function tokenHub() {
    let issued = 1;
    return fakeHub((request) => {
      const path = pathname(request);
      if (path === "/auth/login") return json({ data: { access_token: "a1", refresh_token: "r1", organizations: [] } });
      if (path === "/auth/refresh") {
        issued += 1;
        return json({ data: { access_token: `a${issued}`, refresh_token: `r${issued}` } });
      }
      if (path === "/auth/logout") return new Response(null, { status: 204 });
      return json({ error: { code: "AUTH_EXPIRED", message: "expired" } }, 401);
    });
  }

  it("keeps the window end of the sign-in across a refresh after 29 days and ends the sign-in after 30 without asking the hub", async () => {
    const secure = memorySecureStorage();
    const transport = tokenHub();
    const onLost = vi.fn();
    const client = new HubClient({ baseUrl: BASE, transport, secureStorage: secure, warn: () => undefined });
    client.setOnAuthLost(onLost);
    const signIn = Date.now();
    await client.login("a@b.c", "pw");
    expect(secure.values.get(REMEMBER_UNTIL_KEY)).toBe(String(signIn + REMEMBER_WINDOW_MS));

    vi.setSystemTime(signIn + 29 * DAY_MS);
    await expect(client.refreshSession()).resolves.toBe(true);
    expect(secure.values.get(REFRESH_TOKEN_KEY)).toBe("r2");
    expect(secure.values.get(REMEMBER_UNTIL_KEY)).toBe(String(signIn + REMEMBER_WINDOW_MS));
    expect(client.currentRememberUntil()).toBe(signIn + REMEMBER_WINDOW_MS);

    vi.setSystemTime(signIn + 30 * DAY_MS);
    const before = transport.requests.length;
    await expect(client.request({ method: "GET", path: "/me" })).rejects.toMatchObject({ status: 401 });
    expect(transport.requests.slice(before).map(pathname)).toEqual(["/me"]);
    expect(onLost).toHaveBeenCalledTimes(1);
    expect(secure.values.size).toBe(0);
  });

  it("stores nothing for a sign-in without remember, so the next start finds no session", async () => {
    const secure = memorySecureStorage({ [REFRESH_TOKEN_KEY]: "old", [REMEMBER_UNTIL_KEY]: "1" });
    const client = new HubClient({ baseUrl: BASE, transport: tokenHub(), secureStorage: secure });
    await client.login("a@b.c", "pw", { remember: false });
    expect(client.currentAccessToken()).toBe("a1");
    expect(secure.values.size).toBe(0);
    const nextStart = new HubClient({ baseUrl: BASE, transport: tokenHub(), secureStorage: secure });
    expect(await nextStart.hasStoredSession()).toBe(false);
  });

  it.each([
    [
      "a token without a window gets one 30 days from now",
      { [REFRESH_TOKEN_KEY]: "t" },
      true,
      { [REFRESH_TOKEN_KEY]: "t", [REMEMBER_UNTIL_KEY]: "now+30d" },
    ],
    [
      "a window in the future is kept",
      { [REFRESH_TOKEN_KEY]: "t", [REMEMBER_UNTIL_KEY]: "now+1d" },
      true,
      { [REFRESH_TOKEN_KEY]: "t", [REMEMBER_UNTIL_KEY]: "now+1d" },
    ],
    ["a window in the past clears both keys", { [REFRESH_TOKEN_KEY]: "t", [REMEMBER_UNTIL_KEY]: "now-1d" }, false, {}],
    [
      "a window ending exactly now clears both keys",
      { [REFRESH_TOKEN_KEY]: "t", [REMEMBER_UNTIL_KEY]: "now" },
      false,
      {},
    ],
    [
      "a window that is not a number clears both keys",
      { [REFRESH_TOKEN_KEY]: "t", [REMEMBER_UNTIL_KEY]: "soon" },
      false,
      {},
    ],
    ["a window without a token is removed", { [REMEMBER_UNTIL_KEY]: "now+1d" }, false, {}],
  ])("stored-token rule: %s", async (_name, stored, expected, after) => {
    const now = Date.now();
    const resolve = (value: string): string =>
      ({
        "now+30d": String(now + REMEMBER_WINDOW_MS),
        "now+1d": String(now + DAY_MS),
        "now-1d": String(now - DAY_MS),
        now: String(now),
      })[value] ?? value;
    const secure = memorySecureStorage(
      Object.fromEntries(Object.entries(stored).map(([key, value]) => [key, resolve(value)])),
    );
    const onLost = vi.fn();
    const client = new HubClient({ baseUrl: BASE, transport: tokenHub(), secureStorage: secure });
    client.setOnAuthLost(onLost);
    expect(await client.hasStoredSession()).toBe(expected);
    expect(Object.fromEntries(secure.values)).toEqual(
      Object.fromEntries(Object.entries(after).map(([key, value]) => [key, resolve(value)])),
    );
    expect(onLost).not.toHaveBeenCalled();
  });
});

describe("fetchAll paging", () => {
  const items = (from: number, count: number) => Array.from({ length: count }, (_, index) => from + index);

  it.each([
    [
      "three pages for a total of 250",
      (page: number) => ({
        data: items((page - 1) * 100, page < 3 ? 100 : 50),
        pagination: { page, page_size: 100, total: 250 },
      }),
      3,
      250,
    ],
    ["one page without pagination", () => ({ data: items(0, 100) }), 1, 100],
    [
      "at an empty page even when the total is larger",
      (page: number) => ({ data: page === 1 ? items(0, 100) : [], pagination: { page, page_size: 100, total: 900 } }),
      2,
      100,
    ],
    ["at a page without data", (page: number) => ({ pagination: { page, page_size: 100, total: 5 } }), 1, 0],
    [
      "at a page whose total is not a number",
      (page: number) => ({ data: items(0, 100), pagination: { page, page_size: 100, total: "many" } }),
      1,
      100,
    ],
  ])("stops %s", async (_name, page, pages, count) => {
    const transport = fakeHub((request) => json(page(Number(new URL(request.url).searchParams.get("page")))));
    const client = new HubClient({ baseUrl: BASE, transport, secureStorage: memorySecureStorage() });
    const all = await client.fetchAll("/devices", { organization_id: "o1", status: undefined });
    expect(all).toHaveLength(count);
    expect(transport.requests.map((request) => new URL(request.url).search)).toEqual(
      Array.from({ length: pages }, (_, index) => `?organization_id=o1&page=${index + 1}&page_size=100`),
    );
  });
});

describe("endpoints", () => {
  it.each([
    [
      "me",
      (c: HubClient) => c.me({ organization_id: "o", device_id: undefined }),
      "GET /me?organization_id=o",
      undefined,
    ],
    [
      "registerDevice",
      (c: HubClient) =>
        c.registerDevice({
          organization_id: "o",
          device_fingerprint: "f",
          device_name: "n",
          platform: "macos",
          os_version: "14",
          app_version: "0.1.10",
        }),
      "POST /devices/register",
      {
        organization_id: "o",
        device_fingerprint: "f",
        device_name: "n",
        platform: "macos",
        os_version: "14",
        app_version: "0.1.10",
      },
    ],
    [
      "heartbeatDevice",
      (c: HubClient) => c.heartbeatDevice("d/1", { app_version: "0.1.10", os_version: "14" }),
      "PATCH /devices/d/1/heartbeat",
      { app_version: "0.1.10", os_version: "14" },
    ],
    [
      "getWorkflows enabled",
      (c: HubClient) => c.getWorkflows("o", true),
      "GET /workflows?organization_id=o&enabled=true&page=1&page_size=100",
      undefined,
    ],
    [
      "getWorkflows all",
      (c: HubClient) => c.getWorkflows("o"),
      "GET /workflows?organization_id=o&page=1&page_size=100",
      undefined,
    ],
    ["getWorkflow", (c: HubClient) => c.getWorkflow("w1", "o"), "GET /workflows/w1?organization_id=o", undefined],
    [
      "updateWorkflowSettings",
      (c: HubClient) => c.updateWorkflowSettings("w1", { organization_id: "o", enabled: false }),
      "PATCH /workflows/w1/settings",
      { organization_id: "o", enabled: false },
    ],
    [
      "getSkills",
      (c: HubClient) => c.getSkills("o", "w1"),
      "GET /skills?organization_id=o&workflow_id=w1&page=1&page_size=100",
      undefined,
    ],
    [
      "getMcpProfiles",
      (c: HubClient) => c.getMcpProfiles("o"),
      "GET /mcp-profiles?organization_id=o&page=1&page_size=100",
      undefined,
    ],
    [
      "getDevices",
      (c: HubClient) => c.getDevices("o", "active"),
      "GET /devices?organization_id=o&status=active&page=1&page_size=100",
      undefined,
    ],
    [
      "getManifest",
      (c: HubClient) =>
        c.getManifest({ organization_id: "o", device_id: "d", platform: "macos", app_version: "0.1.10" }),
      "GET /manifests?organization_id=o&device_id=d&platform=macos&app_version=0.1.10",
      undefined,
    ],
    ["createSyncRun", (c: HubClient) => c.createSyncRun({ a: 1 }), "POST /sync-runs", { a: 1 }],
    [
      "patchSyncRun",
      (c: HubClient) => c.patchSyncRun("r1", { status: "success" }),
      "PATCH /sync-runs/r1",
      { status: "success" },
    ],
    [
      "postSyncItems",
      (c: HubClient) => c.postSyncItems("r1", [{ a: 1 }]),
      "POST /sync-runs/r1/items",
      { items: [{ a: 1 }] },
    ],
  ])("%s sends the agreed request", async (_name, call, line, body) => {
    const transport = fakeHub(() => json({ data: [] }));
    await call(new HubClient({ baseUrl: BASE, transport, secureStorage: memorySecureStorage() }));
    const request = transport.requests[0]!;
    const url = new URL(request.url);
    expect(`${request.method} ${url.pathname.replace("/api/v1", "")}${url.search}`).toBe(line);
    expect(request.method === "GET" ? undefined : JSON.parse(await request.text())).toEqual(body);
    if (_name === "getManifest") expect(request.cache).toBe("no-store");
  });

  it("posts the credentials without Authorization and logs out with the refresh token, ignoring a failed revocation", async () => {
    const secure = memorySecureStorage();
    const transport = fakeHub((request) => {
      if (pathname(request) === "/auth/login")
        return json({ data: { access_token: "a1", refresh_token: "r1", organizations: [] } });
      throw new TypeError("offline");
    });
    const client = new HubClient({ baseUrl: BASE, transport, secureStorage: secure, warn: () => undefined });
    await client.login("a@b.c", "secret");
    expect(secure.values.get(REFRESH_TOKEN_KEY)).toBe("r1");
    await client.logout();
    expect(transport.requests.map((request) => [pathname(request), request.headers.get("authorization")])).toEqual([
      ["/auth/login", null],
      ["/auth/logout", null],
    ]);
    expect(JSON.parse(await transport.requests[1]!.text())).toEqual({ refresh_token: "r1" });
    expect(secure.values.size).toBe(0);
    expect(client.currentAccessToken()).toBeNull();
  });

  it("hands out a freshly refreshed access token as the delegated credential, or fails with Not signed in.", async () => {
    const secure = memorySecureStorage({ [REFRESH_TOKEN_KEY]: "r1" });
    const transport = fakeHub(() => json({ data: { access_token: "fresh", refresh_token: "r2" } }));
    const client = new HubClient({ baseUrl: BASE, transport, secureStorage: secure });
    await expect(client.delegatedCredential()).resolves.toEqual({
      type: "customer_access_token",
      accessToken: "fresh",
    });
    const empty = new HubClient({ baseUrl: BASE, transport, secureStorage: memorySecureStorage() });
    await expect(empty.delegatedCredential()).rejects.toThrow("Not signed in.");
  });
});
