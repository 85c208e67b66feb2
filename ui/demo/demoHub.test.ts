import { afterEach, describe, expect, it, vi } from "vitest";

import { config } from "../config";
import { digest } from "../lib/digest";
import { memoryStorage } from "../lib/storage";
import { DEMO_ORGANIZATION, DEMO_USER_ID, DEMO_WORKFLOWS } from "./catalog";
import { createDemoHub, type DemoHub, type DemoHubOptions } from "./demoHub";
import { WORKFLOW_OVERRIDES_KEY } from "./hub/workflows";

const BASE = "https://hub.example.test/api/v1";
const ORG = DEMO_ORGANIZATION.id;

interface Answer {
  status: number;
  json: any;
}

interface CallOptions {
  body?: unknown;
  token?: string | null;
  query?: Record<string, string>;
}

async function call(hub: DemoHub, method: string, path: string, options: CallOptions = {}): Promise<Answer> {
  const url = new URL(`${BASE}${path}`);
  for (const [key, value] of Object.entries(options.query ?? {})) url.searchParams.set(key, value);
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  const token = options.token === undefined ? "Bearer acc_test" : options.token;
  if (token !== null) headers.Authorization = token;
  const response = await hub.handle(
    new Request(url, { method, headers, body: options.body === undefined ? undefined : JSON.stringify(options.body) }),
  );
  const text = await response.text();
  return { status: response.status, json: text === "" ? null : JSON.parse(text) };
}

function newHub(options: DemoHubOptions = {}): DemoHub {
  return createDemoHub({ storage: memoryStorage(), ...options });
}

function register(hub: DemoHub, fingerprint: string, name = `Mac ${fingerprint}`): Promise<Answer> {
  return call(hub, "POST", "/devices/register", {
    body: {
      organization_id: ORG,
      device_fingerprint: fingerprint,
      device_name: name,
      platform: "macos",
      os_version: "14.5",
      app_version: "0.1.10",
    },
  });
}

afterEach(() => {
  vi.useRealTimers();
});

describe("sign-in", () => {
  const cases: Array<{ name: string; body: unknown; status: number; code?: string }> = [
    { name: "the demo account", body: { email: config.demoEmail, password: config.demoPassword }, status: 200 },
    {
      name: "any well-formed e-mail with the demo password",
      body: { email: "ana@example.org", password: config.demoPassword },
      status: 200,
    },
    {
      name: "a wrong password",
      body: { email: config.demoEmail, password: `${config.demoPassword}x` },
      status: 401,
      code: "INVALID_CREDENTIALS",
    },
    {
      name: "an e-mail without a domain dot",
      body: { email: "ana@example", password: config.demoPassword },
      status: 401,
      code: "INVALID_CREDENTIALS",
    },
    {
      name: "an e-mail with a space",
      body: { email: "ana @example.org", password: config.demoPassword },
      status: 401,
      code: "INVALID_CREDENTIALS",
    },
    { name: "no credentials", body: {}, status: 401, code: "INVALID_CREDENTIALS" },
  ];

  it.each([undefined, "99.0.0"])(
    "a minimum app version of %s reaches both sign-in and the manifest",
    async (minimum) => {
      const hub = newHub(minimum === undefined ? {} : { minAppVersion: minimum });
      const login = await call(hub, "POST", "/auth/login", {
        body: { email: config.demoEmail, password: config.demoPassword },
        token: null,
      });
      const manifest = await call(hub, "GET", "/manifests", { query: { organization_id: ORG } });
      expect([login.json.data.min_app_version, manifest.json.data.min_app_version]).toEqual([minimum, minimum]);
    },
  );

  it.each(cases)("answers $status for $name", async ({ body, status, code }) => {
    const hub = newHub();
    const answer = await call(hub, "POST", "/auth/login", { body, token: null });
    expect(answer.status).toBe(status);
    if (code === undefined) {
      const email = (body as { email: string }).email;
      expect(answer.json.data).toMatchObject({
        token_type: "bearer",
        expires_in: 900,
        user: { id: DEMO_USER_ID, email },
      });
      expect(answer.json.data.access_token).toMatch(/^acc_[0-9a-f-]{36}$/);
      expect(answer.json.data.refresh_token).toMatch(/^ref_[0-9a-f-]{36}$/);
      expect(answer.json.data.organizations).toEqual([DEMO_ORGANIZATION]);
      const me = await call(hub, "GET", "/me");
      expect(me.json.data.user.email).toBe(email);
    } else {
      expect(answer.json.error).toMatchObject({ code, message: "Incorrect email or password." });
      expect(answer.json.error.request_id).toMatch(/^mock_[0-9a-z]{8}$/);
    }
  });

  it("refuses a refresh without a refresh token and renews with one", async () => {
    const hub = newHub();
    const missing = await call(hub, "POST", "/auth/refresh", { body: {}, token: null });
    expect(missing.status).toBe(401);
    expect(missing.json.error).toMatchObject({ code: "REFRESH_TOKEN_INVALID", message: "Refresh token invalid." });
    const renewed = await call(hub, "POST", "/auth/refresh", { body: { refresh_token: "ref_1" }, token: null });
    expect(renewed.status).toBe(200);
    expect(renewed.json.data).toMatchObject({ token_type: "bearer", expires_in: 900 });
    const logout = await call(hub, "POST", "/auth/logout", { body: { refresh_token: "ref_1" }, token: null });
    expect(logout).toEqual({ status: 204, json: null });
  });
});

describe("authorization and unknown routes", () => {
  const cases: Array<{ method: string; path: string; token: string | null }> = [
    { method: "GET", path: "/me", token: null },
    { method: "GET", path: "/workflows", token: "Bearer " },
    { method: "GET", path: "/manifests", token: "Token abc" },
    { method: "POST", path: "/sync-runs", token: null },
    { method: "GET", path: "/no-such-route", token: null },
  ];

  it.each(cases)(
    "answers AUTH_EXPIRED for $method $path with authorization $token",
    async ({ method, path, token }) => {
      const answer = await call(newHub(), method, path, { token, body: method === "GET" ? undefined : {} });
      expect(answer.status).toBe(401);
      expect(answer.json.error).toMatchObject({ code: "AUTH_EXPIRED", message: "Access token expired." });
    },
  );

  const unknown: Array<{ method: string; path: string }> = [
    { method: "GET", path: "/no-such-route" },
    { method: "DELETE", path: "/workflows" },
    { method: "GET", path: "/workflows/wf-research/extra/segments" },
  ];

  it.each(unknown)("answers 404 UNKNOWN for $method $path", async ({ method, path }) => {
    const answer = await call(newHub(), method, path);
    expect(answer.status).toBe(404);
    expect(answer.json.error).toMatchObject({ code: "UNKNOWN", message: `No mock handler for ${method} ${path}` });
  });

  it("offers no app update", async () => {
    const answer = await call(newHub(), "GET", "/app/update/darwin/aarch64/0.1.10", { token: null });
    expect(answer).toEqual({ status: 204, json: null });
  });
});

describe("devices", () => {
  it("keeps a device's id when the same fingerprint registers again, answering 201 then 200", async () => {
    const hub = newHub();
    const first = await register(hub, "fp-1");
    const second = await register(hub, "fp-1", "Renamed Mac");
    expect([first.status, second.status]).toEqual([201, 200]);
    expect(second.json.data.id).toBe(first.json.data.id);
    expect(second.json.data).toMatchObject({
      device_name: "Renamed Mac",
      user_id: DEMO_USER_ID,
      status: "active",
      last_sync_at: null,
    });
    const me = await call(hub, "GET", "/me");
    expect(me.json.data.device).toMatchObject({
      id: first.json.data.id,
      device_name: "Renamed Mac",
      platform: "macos",
    });
  });

  it("refuses a registration without fingerprint or organization", async () => {
    const answer = await call(newHub(), "POST", "/devices/register", { body: { device_fingerprint: "fp" } });
    expect(answer.status).toBe(422);
    expect(answer.json.error).toMatchObject({ code: "VALIDATION_ERROR", message: "Missing required device fields." });
  });

  it("answers a heartbeat of a known device and refuses an unknown one", async () => {
    const hub = newHub();
    const { json } = await register(hub, "fp-1");
    const beat = await call(hub, "PATCH", `/devices/${json.data.id}/heartbeat`, { body: { app_version: "0.2.0" } });
    expect(beat.status).toBe(200);
    expect(Object.keys(beat.json.data)).toEqual(["id", "last_seen_at"]);
    const unknown = await call(hub, "PATCH", "/devices/nope/heartbeat", { body: {} });
    expect(unknown.status).toBe(404);
    expect(unknown.json.error).toMatchObject({ code: "DEVICE_NOT_FOUND", message: "Device not found." });
  });

  const pages: Array<{ query: Record<string, string>; ids: string[]; page: number; pageSize: number }> = [
    { query: {}, ids: ["fp-a", "fp-b", "fp-c"], page: 1, pageSize: 3 },
    { query: { page: "2", page_size: "2" }, ids: ["fp-c"], page: 2, pageSize: 2 },
    { query: { page: "3", page_size: "2" }, ids: [], page: 3, pageSize: 2 },
    { query: { page: "0", page_size: "1" }, ids: ["fp-a"], page: 1, pageSize: 1 },
    { query: { page: "abc", page_size: "-4" }, ids: ["fp-a"], page: 1, pageSize: 1 },
    { query: { q: "MAC FP-B" }, ids: ["fp-b"], page: 1, pageSize: 1 },
    { query: { status: "disabled" }, ids: [], page: 1, pageSize: 1 },
  ];

  it.each(pages)("pages the device list for $query", async ({ query, ids, page, pageSize }) => {
    const hub = newHub();
    for (const fingerprint of ["fp-a", "fp-b", "fp-c"]) await register(hub, fingerprint);
    const answer = await call(hub, "GET", "/devices", { query: { organization_id: ORG, ...query } });
    expect(answer.status).toBe(200);
    expect(answer.json.data.map((device: { device_fingerprint: string }) => device.device_fingerprint)).toEqual(ids);
    expect(answer.json.pagination).toMatchObject({ page, page_size: pageSize });
  });

  it("requires the organization of the device list", async () => {
    const answer = await call(newHub(), "GET", "/devices");
    expect(answer.status).toBe(422);
    expect(answer.json.error).toMatchObject({ code: "VALIDATION_ERROR", message: "Missing organization_id." });
  });
});

describe("sync runs", () => {
  const outcomes: Array<{ status: string; deviceStatus: string | null }> = [
    { status: "succeeded", deviceStatus: "synced" },
    { status: "failed", deviceStatus: "failed" },
    { status: "partial", deviceStatus: "failed" },
    { status: "canceled", deviceStatus: "unknown" },
    { status: "running", deviceStatus: null },
  ];

  it.each(outcomes)(
    "marks the run's device $deviceStatus when the run ends $status",
    async ({ status, deviceStatus }) => {
      const hub = newHub({ now: () => Date.parse("2026-06-01T12:00:00Z") });
      const device = (await register(hub, "fp-1")).json.data;
      const run = await call(hub, "POST", "/sync-runs", { body: { device_id: device.id, organization_id: ORG } });
      expect(run.status).toBe(201);
      expect(run.json.data.status).toBe("started");
      const items = await call(hub, "POST", `/sync-runs/${run.json.data.id}/items`, { body: { items: [{}, {}, {}] } });
      expect(items).toMatchObject({ status: 201, json: { data: { created: 3 } } });
      const patched = await call(hub, "PATCH", `/sync-runs/${run.json.data.id}`, { body: { status } });
      const finished = deviceStatus === null ? null : "2026-06-01T12:00:00.000Z";
      expect(patched.json.data).toEqual({ id: run.json.data.id, status, finished_at: finished });
      const list = await call(hub, "GET", "/devices", { query: { organization_id: ORG } });
      expect(list.json.data[0]).toMatchObject({ last_sync_status: deviceStatus, last_sync_at: finished });
    },
  );

  it("answers 404 for an unknown run", async () => {
    const hub = newHub();
    for (const [method, path] of [
      ["PATCH", "/sync-runs/nope"],
      ["POST", "/sync-runs/nope/items"],
    ] as const) {
      const answer = await call(hub, method, path, { body: {} });
      expect(answer.status).toBe(404);
      expect(answer.json.error).toMatchObject({ code: "UNKNOWN", message: "Sync run not found." });
    }
  });
});

describe("catalog", () => {
  it("lists the four workflows with the report workflow off, and only enabled ones on request", async () => {
    const hub = newHub();
    const all = await call(hub, "GET", "/workflows", { query: { organization_id: ORG } });
    expect(
      all.json.data.map((workflow: { slug: string; enabled: boolean }) => [workflow.slug, workflow.enabled]),
    ).toEqual([
      ["vornix-toolbox-core", true],
      ["research-workflow", true],
      ["content-workflow", true],
      ["report-writing", false],
    ]);
    expect(all.json.pagination).toEqual({ page: 1, page_size: 4, total: 4 });
    const enabled = await call(hub, "GET", "/workflows", { query: { enabled: "true" } });
    expect(enabled.json.data).toHaveLength(3);
  });

  it("answers a workflow's detail by id or slug, with tools only where it has them", async () => {
    const hub = newHub();
    const toolbox = await call(hub, "GET", "/workflows/vornix-toolbox-core");
    expect(toolbox.json.data.tools).toEqual([
      expect.objectContaining({
        id: "tool-search",
        slug: "search",
        entrypoint: "bin/search",
        pack: "core",
        kind: "network-search",
      }),
    ]);
    const research = await call(hub, "GET", "/workflows/wf-research");
    expect(research.json.data).not.toHaveProperty("tools");
    expect(research.json.data.mcp_requirements).toEqual([
      {
        mcp_profile_id: "mcp-search",
        slug: "search-mcp",
        required: true,
        authorization_status: "active",
        health: {
          status: "healthy",
          checked_at: "2026-05-23T10:36:00Z",
          last_error_code: null,
          last_error_message: null,
        },
      },
    ]);
    const missing = await call(hub, "GET", "/workflows/nope");
    expect(missing.status).toBe(404);
    expect(missing.json.error).toMatchObject({ code: "WORKFLOW_NOT_ENTITLED", message: "Workflow not found." });
  });

  it("filters skills and MCP profiles by workflow", async () => {
    const hub = newHub();
    const skills = await call(hub, "GET", "/skills", { query: { workflow_id: "wf-content" } });
    expect(skills.json.data.map((skill: { slug: string }) => skill.slug)).toEqual(["seo-article", "social-post"]);
    const allSkills = await call(hub, "GET", "/skills");
    expect(allSkills.json.pagination.total).toBe(4);
    const profiles = await call(hub, "GET", "/mcp-profiles", { query: { workflow_id: "wf-report" } });
    expect(profiles.json.data.map((profile: { id: string }) => profile.id)).toEqual(["mcp-files", "mcp-github"]);
  });

  it("turns the report workflow on through its settings and keeps the switch across a reload", async () => {
    const storage = memoryStorage();
    const hub = createDemoHub({ storage });
    const before = await call(hub, "GET", "/manifests");
    expect(before.json.data.workflows.map((workflow: { id: string }) => workflow.id)).not.toContain("wf-report");

    const patched = await call(hub, "PATCH", "/workflows/report-writing/settings", {
      body: { organization_id: ORG, enabled: true },
    });
    expect(patched.json.data).toEqual({
      workflow_id: "wf-report",
      enabled: true,
      auto_update: true,
      pinned_release_id: null,
    });
    expect(JSON.parse(storage.getItem(WORKFLOW_OVERRIDES_KEY) ?? "{}")).toEqual({ "wf-report": { enabled: true } });

    const reloaded = createDemoHub({ storage });
    const after = await call(reloaded, "GET", "/manifests");
    expect(after.json.data.workflows.map((workflow: { id: string }) => workflow.id)).toContain("wf-report");
  });

  it("treats unreadable overrides as none", async () => {
    const storage = memoryStorage();
    storage.setItem(WORKFLOW_OVERRIDES_KEY, "{not json");
    const answer = await call(createDemoHub({ storage }), "GET", "/workflows");
    expect(answer.json.data.map((workflow: { enabled: boolean }) => workflow.enabled)).toEqual([
      true,
      true,
      true,
      false,
    ]);
  });
});

describe("manifest and artifacts", () => {
  async function download(hub: DemoHub, url: string): Promise<{ status: number; bytes: Uint8Array; json: any }> {
    const response = await hub.handle(new Request(url));
    const bytes = new Uint8Array(await response.arrayBuffer());
    const json = response.ok ? null : JSON.parse(new TextDecoder().decode(bytes));
    return { status: response.status, bytes, json };
  }

  it("describes every enabled workflow with digests and sizes that match the served bytes", async () => {
    const hub = newHub();
    const answer = await call(hub, "GET", "/manifests", {
      query: { device_id: "dev-1", platform: "macos", app_version: "0.1.10" },
    });
    const manifest = answer.json.data;
    expect(manifest.manifest_snapshot_id).toMatch(/^snap-[0-9a-z]{8}$/);
    expect(manifest.device).toEqual({ id: "dev-1", platform: "macos", app_version: "0.1.10" });
    expect(manifest.payload_sha256).toBe(await digest(JSON.stringify(manifest.workflows)));

    const files = manifest.workflows.flatMap((workflow: any) => [
      ...workflow.files,
      ...(workflow.initialization?.files ?? []),
    ]);
    expect(files.length).toBe(12);
    for (const file of files) {
      expect(file.download_url.startsWith(`${BASE}/artifacts/`)).toBe(true);
      const served = await download(hub, file.download_url);
      expect(served.status).toBe(200);
      expect(served.bytes.length).toBe(file.size_bytes);
      expect(await digest(served.bytes)).toBe(file.sha256);
    }
  });

  it("delivers the toolbox entry point as an executable shell script", async () => {
    const manifest = (await call(newHub(), "GET", "/manifests")).json.data;
    const toolbox = manifest.workflows.find((workflow: { slug: string }) => workflow.slug === "vornix-toolbox-core");
    expect(toolbox.files).toEqual([
      expect.objectContaining({
        id: "file-toolbox/bin/search",
        target_path_template: "{toolbox_dir}/bin/search",
        file_mode: "0755",
        file_role: "toolbox_entrypoint",
      }),
    ]);
    expect(toolbox.tools[0]).toMatchObject({
      tool_version_id: "toolv-search-010",
      manifest_payload: { commands: ["search"] },
    });
    const content = DEMO_WORKFLOWS[0]?.files[0]?.content ?? "";
    expect(content.split("\n")).toEqual(["#!/bin/sh", 'echo "Vornix toolbox search mock: $*"', ""]);
  });

  it("publishes a later release: its version and release id, and the new bytes with their digest", async () => {
    const hub = newHub();
    hub.publishRelease("content-workflow", {
      version: "1.4.0",
      releaseId: "rel-content-140",
      files: { "AGENTS.md": "# Agents 1.4.0\n" },
    });
    const manifest = (await call(hub, "GET", "/manifests")).json.data;
    const content = manifest.workflows.find((workflow: { slug: string }) => workflow.slug === "content-workflow");
    expect(content).toMatchObject({ version: "1.4.0", release_id: "rel-content-140" });
    const agents = content.initialization.files.find(
      (file: { logical_path: string }) => file.logical_path === "AGENTS.md",
    );
    expect(agents.sha256).toBe(await digest("# Agents 1.4.0\n"));
    expect(new TextDecoder().decode((await download(hub, agents.download_url)).bytes)).toBe("# Agents 1.4.0\n");
    const research = manifest.workflows.find((workflow: { slug: string }) => workflow.slug === "research-workflow");
    expect(research.version).toBe(DEMO_WORKFLOWS.find((workflow) => workflow.slug === "research-workflow")!.version);
  });

  it("carries the content workflow's project template", async () => {
    const manifest = (await call(newHub(), "GET", "/manifests")).json.data;
    const content = manifest.workflows.find((workflow: { id: string }) => workflow.id === "wf-content");
    expect(content.initialization).toMatchObject({
      schema_version: "1",
      default_project_folder: "{projects_dir}/{workflow_slug}-{project_slug}",
      required_variables: ["account_name", "audience", "content_pillars"],
    });
    expect(content.initialization.files[0]).toMatchObject({
      id: "init-file-wf-content-AGENTS.md",
      file_role: "instruction",
      ownership: "managed",
      overwrite_policy: "never",
    });
    expect(content.initialization.runbook.map((stage: { id: string }) => stage.id)).toEqual([
      "research",
      "draft",
      "publish_pack",
    ]);
  });

  const rejected: Array<{ name: string; edit: (url: URL) => void; code: string; details?: unknown }> = [
    {
      name: "an expired URL",
      edit: () => {},
      code: "ARTIFACT_URL_EXPIRED",
      details: { retryable: true, action: "refresh_manifest" },
    },
    {
      name: "a URL without signature",
      edit: (url) => url.searchParams.delete("signature"),
      code: "ARTIFACT_URL_SIGNATURE_REQUIRED",
    },
    {
      name: "a changed signature",
      edit: (url) => url.searchParams.set("signature", "0".repeat(64)),
      code: "ARTIFACT_URL_INVALID",
    },
    {
      name: "a moved expiry",
      edit: (url) => url.searchParams.set("expires", "99999999999"),
      code: "ARTIFACT_URL_INVALID",
    },
    {
      name: "another file's path",
      edit: (url) => (url.pathname = url.pathname.replace("SKILL.md", "reference.md")),
      code: "ARTIFACT_URL_INVALID",
    },
  ];

  it.each(rejected)("answers 403 $code for $name", async ({ edit, code, details }) => {
    let clock = Date.parse("2026-06-01T12:00:00Z");
    const hub = newHub({ now: () => clock, artifactTtlMs: 60_000 });
    const url = new URL(await hub.artifactUrl(BASE, "skills/research-summary/SKILL.md"));
    edit(url);
    if (code === "ARTIFACT_URL_EXPIRED") clock += 60_000;
    const served = await download(hub, url.toString());
    expect(served.status).toBe(403);
    expect(served.json.error.code).toBe(code);
    if (details !== undefined) expect(served.json.error.details).toEqual(details);
  });

  it("streams an artifact with its length", async () => {
    const big = new Uint8Array(200_000).map((_, index) => index % 251);
    const hub = newHub({ extraArtifacts: { "payload/big.bin": big } });
    const response = await hub.handle(new Request(await hub.artifactUrl(BASE, "payload/big.bin")));
    expect(response.headers.get("Content-Length")).toBe("200000");
    const reader = (response.body as ReadableStream<Uint8Array>).getReader();
    const chunks: number[] = [];
    for (let part = await reader.read(); !part.done; part = await reader.read()) chunks.push(part.value.length);
    expect(chunks.length).toBeGreaterThan(1);
    expect(chunks.reduce((sum, length) => sum + length, 0)).toBe(200_000);
  });

  it("downloads mock links and signed URLs after the demo delay, reporting progress once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const hub = newHub();
    const progress: Array<[number, number | null]> = [];
    const pending = hub.download("mock://file/skills/seo-article/SKILL.md", (received, total) =>
      progress.push([received, total]),
    );
    await vi.advanceTimersByTimeAsync(120);
    const bytes = await pending;
    expect(new TextDecoder().decode(bytes)).toMatch(/^# SEO Article Skill\n\n.+\n$/);
    expect(progress).toEqual([[bytes.length, bytes.length]]);

    const signed = hub.download(await hub.artifactUrl(BASE, "AGENTS.md"));
    await vi.advanceTimersByTimeAsync(120);
    expect(new TextDecoder().decode(await signed)).toMatch(/^# Content Workflow Agent Notes\n/);

    const missing = hub.download("mock://file/nope.md").catch((error: Error) => error);
    await vi.advanceTimersByTimeAsync(120);
    expect(((await missing) as Error).message).toBe("Mock download not found: mock://file/nope.md");
  });
});
