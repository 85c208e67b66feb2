import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createLocalSecureStorage } from "../settings/secureStorage";
import {
  HEARTBEAT_INTERVAL_MS,
  ORG_ID_KEY,
  chooseOrganization,
  createAuthStore,
  type UpdateSessionHooks,
} from "./authStore";
import { HubClient, REFRESH_TOKEN_KEY, REMEMBER_UNTIL_KEY } from "./hubClient";
import type { HubOrganization } from "./records";

const MAC_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4_1) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const BASE = "https://hub.example.com/api/v1";

const org = (id: string, status: string): HubOrganization => ({
  id,
  slug: id,
  name: id.toUpperCase(),
  status,
  role: "member",
});

interface HubScript {
  organizations: HubOrganization[];
  login: "ok" | "invalid" | "offline";
  refresh: "ok" | "offline" | "rejected";
  register: "ok" | "fail";
  /** Heartbeats wait for this before answering, when set. */
  heartbeatGate?: Promise<void>;
}

function json(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
}

/** A scripted hub behind a fake transport, recording "METHOD /path?query" of every call. */
function scriptedHub(script: HubScript) {
  const calls: string[] = [];
  const bodies: unknown[] = [];
  const transport = async (request: Request): Promise<Response> => {
    const url = new URL(request.url);
    const path = url.pathname.replace("/api/v1", "");
    calls.push(`${request.method} ${path}${url.search}`);
    const text = await request.text();
    bodies.push(text === "" ? undefined : JSON.parse(text));
    switch (path) {
      case "/auth/login":
        if (script.login === "offline") throw new TypeError("fetch failed");
        if (script.login === "invalid") return json({ error: { code: "INVALID_CREDENTIALS", message: "no" } }, 401);
        return json({
          data: {
            access_token: "a1",
            refresh_token: "r1",
            organizations: script.organizations,
            min_app_version: "0.2.0",
          },
        });
      case "/auth/refresh":
        if (script.refresh === "offline") throw new TypeError("fetch failed");
        if (script.refresh === "rejected")
          return json({ error: { code: "REFRESH_TOKEN_INVALID", message: "no" } }, 401);
        return json({ data: { access_token: "a2", refresh_token: "r2" } });
      case "/auth/logout":
        return new Response(null, { status: 204 });
      case "/me": {
        const id = url.searchParams.get("organization_id") ?? "org-default";
        return json({
          data: {
            user: { id: "u1", email: "a@b.c", name: "Ann", status: "active" },
            organization: org(id, "active"),
            membership: { role: "member", status: "active" },
          },
        });
      }
      case "/devices/register":
        if (script.register === "fail")
          return json({ error: { code: "DEVICE_DISABLED", message: "Device disabled." } }, 403);
        return json({
          data: {
            id: "dev-1",
            user_id: "u1",
            organization_id: (JSON.parse(text) as { organization_id: string }).organization_id,
          },
        });
      default:
        if (path.endsWith("/heartbeat")) {
          await script.heartbeatGate;
          return json({ data: { id: "dev-1" } });
        }
        return json({ error: { code: "NOT_FOUND", message: path } }, 404);
    }
  };
  return { transport, calls, bodies };
}

function setup(partial: Partial<HubScript> = {}) {
  const script: HubScript = {
    organizations: [org("o1", "active")],
    login: "ok",
    refresh: "ok",
    register: "ok",
    ...partial,
  };
  const hub = scriptedHub(script);
  const secure = createLocalSecureStorage(localStorage);
  const client = new HubClient({
    baseUrl: BASE,
    transport: hub.transport,
    secureStorage: secure,
    warn: () => undefined,
  });
  const updates = { resetSession: vi.fn(), check: vi.fn() } satisfies UpdateSessionHooks;
  let uuid = 0;
  const store = createAuthStore({
    hub: client,
    storage: localStorage,
    userAgent: () => MAC_AGENT,
    appVersion: "0.1.10",
    newUuid: () => `uuid-${++uuid}`,
    updates,
  });
  return { script, hub, client, store, updates };
}

/** Remembers a sign-in in secure storage, as a previous run would have. */
function rememberSignIn(orgId?: string): void {
  localStorage.setItem(`vornix.secure.${REFRESH_TOKEN_KEY}`, "r1");
  localStorage.setItem(`vornix.secure.${REMEMBER_UNTIL_KEY}`, String(Date.now() + 86_400_000));
  if (orgId !== undefined) localStorage.setItem(ORG_ID_KEY, orgId);
}

const storedKeys = (): (string | null)[] => [
  localStorage.getItem(`vornix.secure.${REFRESH_TOKEN_KEY}`),
  localStorage.getItem(`vornix.secure.${REMEMBER_UNTIL_KEY}`),
];

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("organization choice", () => {
  it.each([
    [
      "the first active one after an inactive one",
      [org("o1", "suspended"), org("o2", "active"), org("o3", "active")],
      "o2",
    ],
    ["the first one when none is active", [org("o1", "suspended"), org("o2", "invited")], "o1"],
    ["none from an empty list", [], undefined],
  ])("picks %s", (_name, organizations, expected) => {
    expect(chooseOrganization(organizations)?.id).toBe(expected);
  });
});

describe("sign-in", () => {
  it("signs in with the first active organization, registers the device and asks /me with both ids", async () => {
    const { store, hub, updates } = setup({ organizations: [org("o1", "suspended"), org("o2", "active")] });
    await expect(store.login("a@b.c", "pw", false)).resolves.toBe(true);
    expect(hub.calls).toEqual([
      "POST /auth/login",
      "POST /devices/register",
      "GET /me?organization_id=o2&device_id=dev-1",
      "PATCH /devices/dev-1/heartbeat",
    ]);
    expect(hub.bodies[1]).toEqual({
      organization_id: "o2",
      device_fingerprint: "macos-uuid-1",
      device_name: "Mac · Vornix Workflow",
      platform: "macos",
      os_version: "14.4.1",
      app_version: "0.1.10",
    });
    expect(store.getState()).toMatchObject({
      status: "authenticated",
      organization: { id: "o2" },
      device: { id: "dev-1" },
      error: null,
    });
    expect(localStorage.getItem(ORG_ID_KEY)).toBe("o2");
    expect(updates.check).toHaveBeenCalledWith("0.2.0");
  });

  it.each([
    ["a wrong password", { login: "invalid" as const }, "Incorrect email or password."],
    [
      "an unreachable hub",
      { login: "offline" as const },
      "Can't reach the server. Check your connection and try again.",
    ],
  ])("reports %s and keeps a previously remembered sign-in", async (_name, script, message) => {
    rememberSignIn();
    const before = storedKeys();
    const { store } = setup(script);
    await expect(store.login("a@b.c", "bad", true)).resolves.toBe(false);
    expect(store.getState()).toMatchObject({ status: "unauthenticated", error: message });
    expect(storedKeys()).toEqual(before);
  });

  it.each([
    ["no organization", { organizations: [] }, "Your account has no active organization."],
    ["a failed device registration", { register: "fail" as const }, "Device disabled."],
  ])("gives back the received tokens after %s", async (_name, script, message) => {
    const { store, hub, client } = setup(script);
    await expect(store.login("a@b.c", "pw", true)).resolves.toBe(false);
    expect(store.getState()).toMatchObject({ status: "unauthenticated", user: null, device: null, error: message });
    expect(client.currentAccessToken()).toBeNull();
    expect(storedKeys()).toEqual([null, null]);
    expect(hub.calls).toContain("POST /auth/logout");
    expect(hub.bodies[hub.calls.indexOf("POST /auth/logout")]).toEqual({ refresh_token: "r1" });
  });
});

describe("restore", () => {
  it("with a stored organization registers for it before calling /me once", async () => {
    rememberSignIn("o7");
    const { store, hub } = setup();
    await store.bootstrap();
    expect(hub.calls).toEqual([
      "POST /auth/refresh",
      "POST /devices/register",
      "GET /me?organization_id=o7&device_id=dev-1",
      "PATCH /devices/dev-1/heartbeat",
    ]);
    expect(store.getState()).toMatchObject({ status: "authenticated", organization: { id: "o7" } });
  });

  it("without a stored organization calls /me once before registering and not after", async () => {
    rememberSignIn();
    const { store, hub } = setup();
    await store.bootstrap();
    expect(hub.calls).toEqual([
      "POST /auth/refresh",
      "GET /me",
      "POST /devices/register",
      "PATCH /devices/dev-1/heartbeat",
    ]);
    expect(localStorage.getItem(ORG_ID_KEY)).toBe("org-default");
  });

  it("runs once however often it is called", async () => {
    rememberSignIn("o1");
    const { store, hub } = setup();
    const first = store.bootstrap();
    expect(store.bootstrap()).toBe(first);
    await first;
    await store.bootstrap();
    expect(hub.calls.filter((call) => call === "POST /auth/refresh")).toHaveLength(1);
  });

  it("without a stored session shows the sign-in page and forgets the organization", async () => {
    localStorage.setItem(ORG_ID_KEY, "o1");
    const { store, hub, updates } = setup();
    await store.bootstrap();
    expect(store.getState().status).toBe("unauthenticated");
    expect(localStorage.getItem(ORG_ID_KEY)).toBeNull();
    expect(hub.calls).toEqual([]);
    expect(updates.resetSession).toHaveBeenCalled();
  });

  it("offline shows the sign-in page but keeps the remembered sign-in for the next start", async () => {
    rememberSignIn("o1");
    const before = storedKeys();
    const offline = setup({ refresh: "offline" });
    await offline.store.bootstrap();
    expect(offline.store.getState()).toMatchObject({ status: "unauthenticated", error: null });
    expect(storedKeys()).toEqual(before);
    expect(localStorage.getItem(ORG_ID_KEY)).toBe("o1");

    const online = setup();
    await online.store.bootstrap();
    expect(online.store.getState()).toMatchObject({ status: "authenticated", organization: { id: "o1" } });
  });

  it("with a rejected refresh token signs out and clears the stored sign-in", async () => {
    rememberSignIn("o1");
    const { store } = setup({ refresh: "rejected" });
    await store.bootstrap();
    expect(store.getState().status).toBe("unauthenticated");
    expect(storedKeys()).toEqual([null, null]);
    expect(localStorage.getItem(ORG_ID_KEY)).toBeNull();
  });
});

describe("sign-out, lost sign-in and heartbeat", () => {
  async function signedIn(partial: Partial<HubScript> = {}) {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const context = setup(partial);
    await context.store.login("a@b.c", "pw", true);
    const heartbeats = () => context.hub.calls.filter((call) => call.endsWith("/heartbeat")).length;
    return { ...context, heartbeats };
  }

  it("sends a heartbeat at once and every five minutes, and one only for a second start on the same device", async () => {
    const { store, heartbeats } = await signedIn();
    expect(heartbeats()).toBe(1);
    await store.login("a@b.c", "pw", true);
    expect(heartbeats()).toBe(1);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS * 2);
    expect(heartbeats()).toBe(3);
  });

  it("lets a tick join a heartbeat still in flight", async () => {
    let open!: () => void;
    const { heartbeats } = await signedIn({ heartbeatGate: new Promise<void>((resolve) => (open = resolve)) });
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS);
    expect(heartbeats()).toBe(1);
    open();
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS);
    expect(heartbeats()).toBe(2);
  });

  it("signs out, revoking the token, forgetting the organization and stopping the heartbeat", async () => {
    const { store, hub, heartbeats } = await signedIn();
    await store.logout();
    expect(hub.calls).toContain("POST /auth/logout");
    expect(store.getState()).toMatchObject({
      status: "unauthenticated",
      user: null,
      organization: null,
      membership: null,
      device: null,
    });
    expect(localStorage.getItem(ORG_ID_KEY)).toBeNull();
    expect(storedKeys()).toEqual([null, null]);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS * 3);
    expect(heartbeats()).toBe(1);
  });

  it("drops to the sign-in page when the hub rejects the refresh during use", async () => {
    const { store, client, script, updates, heartbeats } = await signedIn();
    script.refresh = "rejected";
    const seen: string[] = [];
    store.subscribe((next, previous) => seen.push(`${previous.status}->${next.status}`));
    await expect(client.refreshSession()).resolves.toBe(false);
    expect(store.getState().status).toBe("unauthenticated");
    expect(seen).toEqual(["authenticated->unauthenticated"]);
    expect(localStorage.getItem(ORG_ID_KEY)).toBeNull();
    expect(updates.resetSession).toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS);
    expect(heartbeats()).toBe(1);
  });
});
