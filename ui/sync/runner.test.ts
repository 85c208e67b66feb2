import { beforeEach, describe, expect, it, vi } from "vitest";

import { deferred } from "../../tests/support/deferred";
import { projectRecord } from "../../tests/support/projectRecord";
import { DEMO_HUB_BASE_URL, createSyncHarness, freshDemo, type SyncHarness } from "../../tests/support/syncHarness";
import type { DemoBackend } from "../demo/demoBackend";
import type { DemoHub } from "../demo/demoHub";
import { hubErrorResponse } from "../demo/hub/http";
import { createLocalBackend } from "../local/router";
import { DEMO_ORGANIZATION } from "../demo/catalog";
import type { ManagedFileSystem, ProjectFileSystem, ProjectInstanceBackendStore, VersionStore } from "../local/types";
import { createProjectInstanceStore } from "../projects/projectInstanceStore";
import { checkedProjectInstances } from "../projects/records";
import type { DeliveryCounters } from "../projects/templateMaintenance";
import { createUpdateStore } from "../update/updateStore";
import type { AvailableUpdate, UpdateCheckerAdapter } from "../update/updaters";
import type { ArtifactDownloader } from "../release/artifacts";
import { DEFAULT_SETTINGS } from "../settings/settingsStore";
import { SYNC_MESSAGES } from "./reporting";
import type { SyncProjects, SyncRunnerOptions } from "./runner";
import type { SyncStatus } from "./status";

const BASE_URL = DEMO_HUB_BASE_URL;

let hub: DemoHub;
let backend: DemoBackend;

beforeEach(() => {
  ({ hub, backend } = freshDemo());
});

interface Setup {
  fileSystem?: ManagedFileSystem;
  wrapDownload?: (download: ArtifactDownloader) => ArtifactDownloader;
  handle?: (request: Request) => Promise<Response>;
  runner?: Partial<SyncRunnerOptions>;
  settings?: Record<string, unknown>;
  backend?: "native" | "gateway" | "browser";
}

async function signedIn(setup: Setup = {}): Promise<SyncHarness> {
  const harness = await createSyncHarness({
    baseUrl: BASE_URL,
    handle: setup.handle ?? ((request) => hub.handle(request)),
    fileSystem: setup.fileSystem ?? backend.fs,
    versionStore: backend.versions,
    backend: setup.backend ?? "native",
    ...(setup.wrapDownload === undefined ? {} : { wrapDownload: setup.wrapDownload }),
    ...(setup.runner === undefined ? {} : { runner: setup.runner }),
    ...(setup.settings === undefined ? {} : { settings: setup.settings }),
  });
  await harness.signIn();
  return harness;
}

function statusTrail(harness: SyncHarness): SyncStatus[] {
  const trail: SyncStatus[] = [];
  harness.runner.status.subscribe((next, previous) => {
    if (next.status !== previous.status) trail.push(next.status);
  });
  return trail;
}

function calls(harness: SyncHarness, method: string, pattern: RegExp): unknown[] {
  return harness.requests
    .filter((request) => request.method === method && pattern.test(request.path))
    .map((request) => request.body);
}

const SYNC_RUNS = /^\/sync-runs$/;
const SYNC_ITEMS = /^\/sync-runs\/[^/]+\/items$/;
const SYNC_FINISH = /^\/sync-runs\/[^/]+$/;
const MANIFESTS = /^\/manifests$/;

/** One initialized project of the signed-in organization, so a full sync has projects to maintain. */
function withOneProject(store: ProjectInstanceBackendStore): ProjectInstanceBackendStore {
  const projectRoot = "~/VornixProjects/research-summary-acme";
  const record = projectRecord({
    id: `${DEMO_ORGANIZATION.id}:research-summary:${projectRoot}`,
    organizationId: DEMO_ORGANIZATION.id,
    workflowSlug: "research-summary",
    projectRoot,
  });
  return { ...store, list: async (organizationId) => [...(await store.list(organizationId)), record] };
}

const NO_CHANGES: DeliveryCounters = { checked: 0, updated: 0, migrationRequired: 0, failed: 0, skipped: [] };

function projectsWith(
  counters: DeliveryCounters,
  delivered: unknown[] = [],
  store: ProjectInstanceBackendStore = withOneProject(backend.projectInstances),
): SyncProjects {
  const local = createLocalBackend({
    settings: { getState: () => DEFAULT_SETTINGS },
    effectiveBackend: () => "browser",
    isHost: () => false,
    invoke: () => Promise.reject(new Error("no host")),
    listen: () => () => undefined,
    demo: () => backend,
  });
  return {
    records: createProjectInstanceStore(checkedProjectInstances(() => ({ backend: "browser", store }))),
    fileSystem: (root, chosen) => local.projectFs(root, chosen),
    deliver: async (manifest, records, options) => {
      delivered.push({
        manifest,
        records,
        projectsRoot: (options.fileSystem(options.projectsRoot) as ProjectFileSystem).projectsRoot,
      });
      return counters;
    },
  };
}

describe("sync runner", () => {
  it("two quick syncNow calls start one full sync", async () => {
    const harness = await signedIn();
    const first = harness.runner.syncNow();
    const second = harness.runner.syncNow();
    expect(second).toBe(first);
    await Promise.all([first, second]);

    expect(calls(harness, "POST", SYNC_RUNS)).toHaveLength(1);
    expect(calls(harness, "GET", MANIFESTS)).toHaveLength(1);
    expect(harness.runner.status.getState()).toMatchObject({ status: "synced", syncRevision: 1 });
    expect(backend.files.paths()).toContain("~/.vornix/toolbox/bin/search");
  });

  it("a sign-out during downloads writes nothing and publishes nothing", async () => {
    let harness: SyncHarness | undefined;
    let signedOut = false;
    // Assigned apart from its declaration: the download wrapper passed into signedIn reads it.
    // eslint-disable-next-line prefer-const
    harness = await signedIn({
      wrapDownload: (download) => async (url, onProgress) => {
        if (!signedOut) {
          signedOut = true;
          await harness!.auth.logout();
        }
        return download(url, onProgress);
      },
    });
    const trail = statusTrail(harness);

    await harness.runner.syncNow();
    await vi.waitFor(() => expect(harness!.runner.status.getState().status).not.toBe("syncing"));

    expect(signedOut).toBe(true);
    expect(backend.files.paths()).toEqual([]);
    expect(await backend.versions.list()).toEqual([]);
    expect(calls(harness, "POST", SYNC_ITEMS)).toEqual([]);
    expect(calls(harness, "PATCH", SYNC_FINISH)).toEqual([]);
    expect(trail).not.toContain("synced");
    // The abandoned run published nothing; the sync that took over found nobody signed in.
    expect(harness.runner.status.getState()).toMatchObject({
      status: "failed",
      errorMessage: "Not signed in.",
      syncRevision: 0,
    });
  });

  it("a tool-path change during the sync abandons the run and a fresh full sync takes over", async () => {
    let harness: SyncHarness | undefined;
    let moved = false;
    const delivered: unknown[] = [];
    // Assigned apart from its declaration: the download wrapper passed into signedIn reads it.
    // eslint-disable-next-line prefer-const
    harness = await signedIn({
      runner: {
        projects: projectsWith({ checked: 0, updated: 0, migrationRequired: 0, failed: 0, skipped: [] }, delivered),
      },
      wrapDownload: (download) => async (url, onProgress) => {
        if (!moved) {
          moved = true;
          await harness!.settings.update({ codexPath: "~/skills-elsewhere" });
        }
        return download(url, onProgress);
      },
    });

    await harness.runner.syncNow();
    await vi.waitFor(() => expect(harness!.runner.status.getState().status).toBe("synced"));
    await harness.runner.idle();

    expect(backend.files.paths().filter((path) => path.startsWith("~/.codex/"))).toEqual([]);
    expect(backend.files.paths()).toContain("~/skills-elsewhere/research-summary/SKILL.md");
    expect(calls(harness, "PATCH", SYNC_FINISH)).toHaveLength(1);
    // Projects were visited only by the run that completed its managed sync.
    expect(delivered).toHaveLength(1);
    expect(delivered[0]).toMatchObject({
      records: [{ workflowSlug: "research-summary" }],
      projectsRoot: "~/VornixProjects",
    });
  });

  it("a full sync without initialized projects fetches the release once, and a failing second fetch is not needed", async () => {
    let manifests = 0;
    const harness = await signedIn({
      handle: (request) => {
        if (new URL(request.url).pathname.endsWith("/manifests") && ++manifests > 1) {
          return Promise.resolve(hubErrorResponse(503, "UNAVAILABLE", "down"));
        }
        return hub.handle(request);
      },
      runner: { projects: projectsWith(NO_CHANGES, [], backend.projectInstances) },
    });
    const trail = statusTrail(harness);
    await harness.runner.syncNow();
    expect(manifests).toBe(1);
    expect(trail).toEqual(["syncing", "synced", "syncing", "synced"]);
    expect(harness.runner.status.getState()).toMatchObject({ status: "synced", syncRevision: 2 });

    // With a project to maintain, the release is fetched again, and its failure is the sync's.
    const withProject = await signedIn({
      handle: (request) =>
        new URL(request.url).pathname.endsWith("/manifests") && ++manifests > 2
          ? Promise.resolve(hubErrorResponse(503, "UNAVAILABLE", "down"))
          : hub.handle(request),
      runner: { projects: projectsWith(NO_CHANGES) },
    });
    await withProject.runner.syncNow();
    expect(manifests).toBe(3);
    expect(withProject.runner.status.getState()).toMatchObject({ status: "failed", errorMessage: "down" });
  });

  it("a full sync reads its project records once, while the manifest is on its way", async () => {
    let lists = 0;
    let listed: () => void = () => undefined;
    const store = withOneProject(backend.projectInstances);
    const delivered: unknown[] = [];
    const harness = await signedIn({
      // The first manifest is answered only once the project records were asked for.
      handle: async (request) => {
        if (new URL(request.url).pathname.endsWith("/manifests") && lists === 0) {
          await new Promise<void>((resolve, reject) => {
            listed = resolve;
            setTimeout(
              () => reject(new Error("the project records were not asked for before the manifest came")),
              2_000,
            );
          });
        }
        return hub.handle(request);
      },
      runner: {
        projects: projectsWith(NO_CHANGES, delivered, {
          ...store,
          list: (organizationId) => {
            lists += 1;
            listed();
            return store.list(organizationId);
          },
        }),
      },
    });
    await harness.runner.syncNow();
    expect(harness.runner.status.getState().status).toBe("synced");
    expect(lists).toBe(1);
    expect(delivered).toHaveLength(1);
  });

  it("asks for the update check's answer while the manifest is on its way, and opens the run once it is in", async () => {
    const fake = deferred<AvailableUpdate | null>();
    let asked = 0;
    const adapter: UpdateCheckerAdapter = {
      check: () => {
        asked += 1;
        return fake.promise;
      },
      download: async () => undefined,
      install: async () => undefined,
      relaunch: async () => undefined,
      resetSession: () => undefined,
    };
    const updates = createUpdateStore({ adapter, runningVersion: "0.1.10", accessToken: () => "acc_1" });
    const harness = await signedIn({
      // The manifest is answered only once the update checker was asked.
      handle: async (request) => {
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (new URL(request.url).pathname.endsWith("/manifests") && asked === 0) {
          throw new Error("the update checker was not asked before the manifest came");
        }
        return hub.handle(request);
      },
      runner: {
        checkForUpdates: (minimum) => updates.check(minimum),
        checkForUpdatesAhead: () => updates.checkAhead(),
      },
    });
    const sync = harness.runner.syncManagedFiles();
    await vi.waitFor(() => expect(updates.getState().status).toBe("checking"));
    expect(calls(harness, "POST", SYNC_RUNS)).toHaveLength(0);
    fake.resolve(null);
    await sync;
    expect(asked).toBe(1);
    expect(updates.getState().status).toBe("up_to_date");
    expect(harness.runner.status.getState().status).toBe("synced");
    expect(calls(harness, "POST", SYNC_RUNS)).toHaveLength(1);
  });

  it("reports one item per file, unchanged files as skipped, and finishes the hub run", async () => {
    const harness = await signedIn();
    await harness.runner.syncNow();
    await harness.runner.syncNow();
    await harness.runner.idle();

    const items = calls(harness, "POST", SYNC_ITEMS) as { items: { status: string; target_path: string }[] }[];
    expect(items).toHaveLength(2);
    expect(new Set(items[0]!.items.map((item) => item.status))).toEqual(new Set(["installed"]));
    expect(new Set(items[1]!.items.map((item) => item.status))).toEqual(new Set(["skipped"]));
    expect(items[1]!.items.every((item) => item.target_path.startsWith("{"))).toBe(true);
    const finishes = calls(harness, "PATCH", SYNC_FINISH) as Record<string, unknown>[];
    expect(finishes[1]).toMatchObject({
      status: "succeeded",
      error_code: null,
      error_message: null,
      diagnostics: { installed: 0, repaired: 0, trigger: "shallow" },
    });
    expect(calls(harness, "POST", SYNC_RUNS)[0]).toMatchObject({
      status: "started",
      client_app_version: "0.1.10",
      diagnostics: { trigger: "shallow" },
    });
  });

  it("a full sync's report goes to the hub after its projects step, and the next managed sync waits for it", async () => {
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    const order: string[] = [];
    const projects = projectsWith({ checked: 1, updated: 0, migrationRequired: 0, failed: 0, skipped: [] });
    const harness = await signedIn({
      handle: async (request) => {
        if (request.method === "POST" && /\/sync-runs\/[^/]+\/items$/.test(new URL(request.url).pathname)) {
          order.push("report");
          await held;
        }
        return hub.handle(request);
      },
      runner: {
        projects: {
          ...projects,
          deliver: (manifest, records, options) => {
            order.push("projects");
            return projects.deliver!(manifest, records, options);
          },
        },
      },
    });

    await harness.runner.syncNow();
    expect(harness.runner.status.getState().status).toBe("synced");
    await vi.waitFor(() => expect(order).toEqual(["projects", "report"]));

    const manifests = calls(harness, "GET", MANIFESTS).length;
    const verify = harness.runner.verifyAndRepair();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(calls(harness, "GET", MANIFESTS)).toHaveLength(manifests);
    release();
    expect(await verify).toMatchObject({ status: "unchanged", trigger: "deep" });
    await harness.runner.idle();
    expect(
      (calls(harness, "PATCH", SYNC_FINISH) as { diagnostics: unknown }[]).map((call) => call.diagnostics),
    ).toEqual([
      { installed: 5, repaired: 0, trigger: "shallow" },
      { installed: 0, repaired: 0, trigger: "deep" },
    ]);
  });

  it("a report waiting for its turn is sent after a tool folder moved, and not after a sign-out", async () => {
    const harness = await signedIn();
    await harness.runner.syncNow();
    await harness.runner.idle();
    const finishes = calls(harness, "PATCH", SYNC_FINISH).length;

    expect(await harness.runner.verifyAndRepair()).toMatchObject({ status: "unchanged", trigger: "deep" });
    const moved = harness.settings.update({ codexPath: "~/skills-elsewhere" });
    await harness.runner.idle();
    await moved;
    expect(calls(harness, "PATCH", SYNC_FINISH)).toHaveLength(finishes + 1);

    await harness.runner.verifyAndRepair();
    const signedOut = harness.auth.logout();
    await harness.runner.idle();
    await signedOut;
    expect(calls(harness, "POST", SYNC_RUNS)).toHaveLength(3);
    expect(calls(harness, "PATCH", SYNC_FINISH)).toHaveLength(finishes + 1);
  });

  it("reads the version records while the manifest is on its way, and each record alone when that list fails", async () => {
    const asked: string[] = [];
    let failList = false;
    let listed: () => void = () => undefined;
    let planned: () => void = () => undefined;
    const recordRead = new Promise<void>((resolve) => {
      planned = resolve;
    });
    const versions = backend.versions;
    const versionStore: VersionStore = {
      list: async () => {
        asked.push("list");
        listed();
        if (failList) throw new Error("The version store is busy.");
        return versions.list();
      },
      get: async (slug) => {
        asked.push(`get ${slug}`);
        planned();
        return versions.get(slug);
      },
      put: (record) => versions.put(record),
      remove: (slug) => versions.remove(slug),
    };
    const harness = await signedIn({
      // The manifest is answered only once the records were asked for.
      handle: async (request) => {
        if (new URL(request.url).pathname.endsWith("/manifests")) {
          await new Promise<void>((resolve, reject) => {
            listed = resolve;
            setTimeout(() => reject(new Error("the records were not asked for before the manifest came")), 2_000);
          });
        }
        // Planning reads while the hub run is being opened: the run is answered once a record was read.
        if (failList && request.method === "POST" && new URL(request.url).pathname.endsWith("/sync-runs")) {
          let timer: ReturnType<typeof setTimeout> | undefined;
          await Promise.race([
            recordRead,
            new Promise<void>((_resolve, reject) => {
              timer = setTimeout(
                () => reject(new Error("the plan was not made while the run was being opened")),
                2_000,
              );
            }),
          ]).finally(() => clearTimeout(timer));
        }
        return hub.handle(request);
      },
      runner: { versionStore },
    });
    await harness.runner.syncNow();
    expect(harness.runner.status.getState().status).toBe("synced");
    expect(asked).toEqual(["list"]);

    const slugs = (await versions.list()).map((record) => `get ${record.workflowSlug}`);
    expect(slugs.length).toBeGreaterThan(1);
    asked.length = 0;
    failList = true;
    await harness.runner.syncNow();
    expect(harness.runner.status.getState().status).toBe("synced");
    expect(asked[0]).toBe("list");
    expect(asked.slice(1).sort()).toEqual(slugs.sort());
    expect(harness.console.lines.map((line) => line.line)).not.toContain(
      "[sync] Could not open a sync run; continuing",
    );
  });

  it("a failed managed sync leaves projects untouched, shows the workflow's message and reports it redacted", async () => {
    const delivered: unknown[] = [];
    const harness = await signedIn({
      settings: { logLevel: "errors" },
      runner: {
        projects: projectsWith({ checked: 1, updated: 1, migrationRequired: 0, failed: 0, skipped: [] }, delivered),
      },
      fileSystem: {
        ...backend.fs,
        atomicWrite: () =>
          Promise.reject(new Error("Could not write /home/avery/.codex/skills/x/SKILL.md: Permission denied")),
      },
    });

    await harness.runner.syncNow();
    await harness.runner.idle();

    expect(delivered).toEqual([]);
    expect(harness.runner.status.getState()).toMatchObject({
      status: "failed",
      errorMessage: "Could not write /home/avery/.codex/skills/x/SKILL.md: Permission denied",
    });
    const finish = calls(harness, "PATCH", SYNC_FINISH)[0] as Record<string, unknown>;
    expect(finish).toMatchObject({ status: "failed", error_code: null, error_message: "Could not write {local_path}" });
    expect(harness.console.lines.map((line) => line.line)).toEqual([
      "[sync] Sync failed: Could not write /home/avery/.codex/skills/x/SKILL.md: Permission denied",
    ]);
  });

  const deliveries: {
    name: string;
    counters: DeliveryCounters;
    status: SyncStatus;
    message: string | null;
    log: string | null;
  }[] = [
    {
      name: "a failed project",
      counters: { checked: 2, updated: 1, migrationRequired: 1, failed: 1, skipped: [] },
      status: "failed",
      message: "1 initialized Workflow project(s) could not be updated.",
      log: "error:[sync] 1 initialized Workflow project(s) could not be updated.",
    },
    {
      name: "a project needing migration",
      counters: { checked: 2, updated: 0, migrationRequired: 1, failed: 0, skipped: [] },
      status: "failed",
      message: "1 initialized Workflow project(s) need customization migration.",
      log: "warning:[sync] 1 initialized Workflow project(s) need customization migration.",
    },
    {
      name: "updated projects",
      counters: { checked: 3, updated: 2, migrationRequired: 0, failed: 0, skipped: [] },
      status: "synced",
      message: null,
      log: "info:[sync] Updated managed templates in 2 initialized Workflow project(s)",
    },
    {
      name: "nothing to do",
      counters: { checked: 0, updated: 0, migrationRequired: 0, failed: 0, skipped: [] },
      status: "synced",
      message: null,
      log: null,
    },
  ];

  it.each(deliveries)("project delivery outcome: $name", async ({ counters, status, message, log }) => {
    const harness = await signedIn({ runner: { projects: projectsWith(counters) } });
    await harness.runner.syncNow();
    expect(harness.runner.status.getState()).toMatchObject({ status, errorMessage: message });
    const lines = harness.console.lines.map((line) => `${line.level}:${line.line}`);
    const projectLines = lines.filter((line) => line.includes("project"));
    expect(projectLines).toEqual(log === null ? [] : [log]);
  });

  it("a project skipped for its folder is warned about once and the sync still succeeds", async () => {
    const skipped = [
      {
        recordId: "org-1:acme-brief:~/Old Projects/acme-brief",
        workflowSlug: "acme-brief",
        projectRoot: "~/Old Projects/acme-brief",
        reason: "projectRoot: Workflow project paths cannot contain whitespace.",
      },
    ];
    const harness = await signedIn({
      runner: { projects: projectsWith({ checked: 0, updated: 0, migrationRequired: 0, failed: 0, skipped }) },
    });
    await harness.runner.syncNow();
    await harness.runner.syncNow();
    expect(harness.runner.status.getState()).toMatchObject({ status: "synced", errorMessage: null });
    const lines = harness.console.lines.map((line) => `${line.level}:${line.line}`);
    expect(lines.filter((line) => line.includes("project"))).toEqual([
      "warning:[sync] Skipped the initialized Workflow project acme-brief at ~/Old Projects/acme-brief: projectRoot: Workflow project paths cannot contain whitespace.",
    ]);
  });

  it("a project store error fails the delivery with its text", async () => {
    const failing = { ...backend.projectInstances, list: () => Promise.reject(new Error("database is locked")) };
    const projects = projectsWith(
      { checked: 0, updated: 0, migrationRequired: 0, failed: 0, skipped: [] },
      [],
      failing,
    );
    const harness = await signedIn({ runner: { projects } });
    await harness.runner.syncNow();
    expect(harness.runner.status.getState()).toMatchObject({ status: "failed", errorMessage: "database is locked" });
    expect(harness.console.lines.at(-1)?.line).toBe("[sync] Initialized project delivery failed: database is locked");
  });

  it("verify & repair restores a deleted file and counts it", async () => {
    const harness = await signedIn();
    await harness.runner.syncNow();
    await backend.fs.remove("~/.codex/skills/research-summary/SKILL.md");

    const result = await harness.runner.verifyAndRepair();
    await harness.runner.idle();

    expect(result).toMatchObject({ status: "succeeded", repaired: 1, trigger: "deep" });
    expect(await backend.fs.exists("~/.codex/skills/research-summary/SKILL.md")).toBe(true);
    expect(harness.console.lines.map((line) => line.line).slice(-2)).toEqual([
      "[sync] Verify & repair started",
      "[sync] Sync complete; repaired 1 file(s)",
    ]);
    expect(calls(harness, "PATCH", SYNC_FINISH).at(-1)).toMatchObject({
      diagnostics: { installed: 1, repaired: 1, trigger: "deep" },
    });
  });

  it("a hub refusal becomes the fixed sync message with its request id, and no run is opened", async () => {
    const harness = await signedIn({
      handle: (request) =>
        new URL(request.url).pathname.endsWith("/manifests")
          ? Promise.resolve(
              new Response(
                JSON.stringify({ error: { code: "CLIENT_VERSION_TOO_OLD", message: "Too old", request_id: "req-42" } }),
                { status: 426, headers: { "Content-Type": "application/json" } },
              ),
            )
          : hub.handle(request),
    });
    await harness.runner.syncNow();
    const message = `${SYNC_MESSAGES.CLIENT_VERSION_TOO_OLD} [request_id=req-42]`;
    expect(harness.runner.status.getState()).toMatchObject({ status: "failed", errorMessage: message });
    expect(harness.console.lines.at(-1)).toEqual({ level: "error", line: `[sync] Sync error: ${message}` });
    expect(calls(harness, "POST", SYNC_RUNS)).toEqual([]);
  });

  it("hub reporting failures do not change the outcome", async () => {
    const harness = await signedIn({
      handle: (request) =>
        /\/sync-runs/.test(new URL(request.url).pathname)
          ? Promise.resolve(hubErrorResponse(500, "UNKNOWN", "down"))
          : hub.handle(request),
    });
    await harness.runner.syncNow();
    expect(harness.runner.status.getState().status).toBe("synced");
    expect(harness.console.lines.filter((line) => line.level === "warning").map((line) => line.line)).toEqual([
      "[sync] Could not open a sync run; continuing",
    ]);
  });

  it("without a pairing token the Gateway backend fails before anything is fetched", async () => {
    const harness = await signedIn({ backend: "gateway" });
    const before = harness.requests.length;
    await harness.runner.syncNow();
    expect(harness.runner.status.getState()).toMatchObject({
      status: "failed",
      errorMessage: SYNC_MESSAGES.GATEWAY_NOT_PAIRED,
    });
    const fetched = harness.requests.slice(before).filter((request) => /^\/(manifests|sync-runs)/.test(request.path));
    expect(fetched).toEqual([]);
  });

  it("delegates to the Gateway and publishes its answer", async () => {
    const bodies: unknown[] = [];
    const harness = await signedIn({
      backend: "gateway",
      settings: { codexPath: "~/.codex/skills" },
      runner: {
        gateway: {
          registerDevice: async (registration) => {
            bodies.push(registration);
            return { deviceId: "gw-device" };
          },
          sync: async (body) => {
            bodies.push(body);
            return {
              status: "succeeded",
              mode: "shallow",
              summary: { repairedFiles: 2 },
              reporting: { status: "failed", errorMessage: "Hub unreachable" },
              results: [
                {
                  workflowSlug: "alpha",
                  workflowVersion: "1.0.0",
                  releaseId: null,
                  status: "synced",
                  errorCode: null,
                  errorMessage: null,
                  files: [
                    {
                      logicalPath: "a",
                      targetPath: "~/a",
                      sha256: "x",
                      sizeBytes: null,
                      fileMode: null,
                      status: "installed",
                    },
                  ],
                },
              ],
            };
          },
        },
      },
    });
    await harness.settings.update({ gatewayPairingToken: "token-1" });

    await harness.runner.syncNow();

    expect(harness.runner.status.getState().status).toBe("synced");
    expect(bodies[0]).toMatchObject({
      cloudBaseUrl: "http://hub.test",
      deviceName: "Mac · Vornix Gateway",
      osVersion: "14.4.1",
    });
    expect(bodies[1]).toMatchObject({
      deviceId: "gw-device",
      mode: "shallow",
      reporting: { enabled: true },
      paths: { codexSkillsDir: "~/.codex/skills" },
    });
    const lines = harness.console.lines.map((line) => `${line.level}:${line.line}`);
    expect(lines).toContain("warning:[sync] Hub unreachable");
    expect(lines).toContain("info:[sync] Sync complete; repaired 2 file(s)");
    expect(calls(harness, "POST", SYNC_RUNS)).toEqual([]);
  });
});
