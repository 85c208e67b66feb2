import { beforeEach, describe, expect, it } from "vitest";

import { currentManifest } from "../../tests/support/projectInit";
import { createSyncHarness, type SyncHarness } from "../../tests/support/syncHarness";
import { createDemoBackend, type DemoBackend } from "../demo/demoBackend";
import { createDemoHub, type DemoHub } from "../demo/demoHub";
import { DEFAULT_ARTIFACT_TTL_MS } from "../demo/hub/artifacts";
import { memoryStorage } from "../lib/storage";
import { createArtifactDownloader } from "../release/artifacts";
import type { AuthState } from "../hub/authStore";
import type { ProjectInstanceRecord } from "../local/types";
import { checkedProjectInstances } from "../projects/records";
import { createProjectInstanceStore } from "../projects/projectInstanceStore";
import type { ReleaseManifest, ReleaseWorkflow } from "../release/manifest";
import type { EffectiveBackend } from "../local/effectiveBackend";
import {
  evidenceSucceeded,
  runInitialization,
  type InitializationHub,
  type InitializationRunContext,
} from "./initializationRun";
import { ProjectManifestRefreshError } from "../projects/manifestGuard";
import { fullVariables } from "../projects/variables";

const BASE_URL = "http://hub.test/api/v1";
const ROOT = "~/VornixProjects";
const FOLDER = `${ROOT}/content-workflow-acme`;
const SLUG = "content-workflow";
const VARIABLES = fullVariables(SLUG, "Acme", ROOT, {
  account_name: "Acme",
  audience: "Founders",
  content_pillars: "growth",
});

let clock: number;
let hub: DemoHub;
let backend: DemoBackend;
let harness: SyncHarness;
let reviewed: { manifest: ReleaseManifest; workflow: ReleaseWorkflow };

beforeEach(async () => {
  clock = Date.parse("2026-06-01T10:00:00Z");
  hub = createDemoHub({ storage: memoryStorage(), now: () => clock });
  backend = createDemoBackend({ storage: memoryStorage() });
  harness = await createSyncHarness({
    baseUrl: BASE_URL,
    handle: (request) => hub.handle(request),
    fileSystem: backend.fs,
    versionStore: backend.versions,
  });
  await harness.signIn();
  const manifest = await currentManifest(harness);
  reviewed = { manifest, workflow: manifest.workflows.find((workflow) => workflow.slug === SLUG)! };
});

/** What a test changes while the run is under way. */
interface World {
  session: Partial<AuthState>;
  generation: number;
  backend: EffectiveBackend;
  replaced: ReleaseManifest[];
}

function contextFor(world: World, overrides: Partial<InitializationRunContext> = {}): InitializationRunContext {
  const client = harness.hub;
  const hubEndpoints: InitializationHub = {
    getManifest: (query) => client.getManifest(query),
    createSyncRun: (body) => client.createSyncRun(body),
    patchSyncRun: (id, body) => client.patchSyncRun(id, body),
    postSyncItems: (id, items) => client.postSyncItems(id, items),
    delegatedCredential: () => client.delegatedCredential(),
    hubRootForDelegates: () => client.hubRootForDelegates(),
  };
  return {
    auth: { getState: () => ({ ...harness.auth.getState(), ...world.session }) },
    rootGeneration: () => world.generation,
    backend: () => world.backend,
    projectsPathSource: () => "default",
    toolPaths: () => harness.settings.toolPaths(),
    platform: () => "macos",
    appVersion: "0.1.10",
    projectFileSystem: () => backend.files,
    hub: hubEndpoints,
    gateway: { initializeProject: () => Promise.reject(new Error("The Gateway is not used here.")) },
    managedFileSystem: backend.fs,
    versionStore: backend.versions,
    download: createArtifactDownloader({
      hubBaseUrl: BASE_URL,
      fetch: (url, init) => hub.handle(new Request(url, init)),
    }),
    reviewed,
    replaceManifest: (manifest) => world.replaced.push(manifest),
    ...overrides,
  };
}

const newWorld = (): World => ({ session: {}, generation: 1, backend: "browser", replaced: [] });
const requests = (method: string, pattern: RegExp): unknown[] =>
  harness.requests
    .filter((request) => request.method === method && pattern.test(request.path))
    .map((request) => request.body);

describe("run an initialization", () => {
  it("initializes with valid evidence and persists the record under the run's scope test", async () => {
    const world = newWorld();
    const store = createProjectInstanceStore(
      checkedProjectInstances(() => ({ backend: "browser", store: backend.projectInstances })),
    );
    await store.load(harness.auth.getState().organization!.id);

    const result = await runInitialization(
      contextFor(world, { persist: (record, check) => store.upsert(record, check) }),
      ROOT,
      FOLDER,
      VARIABLES,
    );

    expect(result.status).toBe("succeeded");
    expect(evidenceSucceeded(result.reporting)).toBe(true);
    expect(store.getState().records.map((record) => record.projectRoot)).toEqual([FOLDER]);
    expect(await backend.files.readText(`${FOLDER}/AGENTS.md`)).toContain("# Content Workflow Agent Notes");
  });

  it.each<[string, (world: World) => void]>([
    [
      "the organization is switched",
      (world) => (world.session = { organization: { ...harness.auth.getState().organization!, id: "org-other" } }),
    ],
    ["the projects root is resolved anew", (world) => (world.generation += 1)],
    ["the backend changes", (world) => (world.backend = "native")],
    ["the user signs out", (world) => (world.session = { status: "unauthenticated" })],
  ])("ends without writing when %s during the downloads", async (_case, change) => {
    const world = newWorld();
    const download = contextFor(world).download;
    let persisted = false;
    const context = contextFor(world, {
      download: async (url, onProgress) => {
        change(world);
        return download(url, onProgress);
      },
      persist: async () => {
        persisted = true;
      },
    });

    const run = runInitialization(context, ROOT, FOLDER, VARIABLES);

    await expect(run).rejects.toThrow(ProjectManifestRefreshError);
    await expect(run).rejects.toMatchObject({
      code: "INITIALIZATION_SCOPE_CHANGED",
      message: "Authentication, organization, device, or local backend changed while the project was preparing.",
    });
    expect(backend.files.paths()).toEqual([]);
    expect(persisted).toBe(false);
    expect(requests("POST", /^\/sync-runs$/)).toEqual([]);
  });

  it.each<
    [
      string,
      (workflow: ReleaseWorkflow, manifest: ReleaseManifest) => void,
      Partial<InitializationRunContext>,
      string | null,
    ]
  >([
    [
      "a new release was promoted",
      (workflow) => (workflow.release_id = "rel-content-130"),
      {},
      "MANIFEST_RELEASE_CHANGED",
    ],
    [
      "a file's digest changed",
      (workflow) => (workflow.files[0]!.sha256 = "0".repeat(64)),
      {},
      "MANIFEST_RELEASE_CONTENT_CHANGED",
    ],
    [
      "the organization's projects root changed",
      (_workflow, manifest) =>
        (manifest.organization.projects_root_policy = { base: "home", relative_path: "Acme", apply: "default" }),
      {},
      "MANIFEST_PROJECTS_ROOT_POLICY_CHANGED",
    ],
    [
      "the device keeps its own root while the organization's changed",
      (_workflow, manifest) =>
        (manifest.organization.projects_root_policy = { base: "home", relative_path: "Acme", apply: "default" }),
      { projectsPathSource: () => "device" },
      null,
    ],
    ["only the download links were re-signed", (workflow) => (workflow.files[0]!.download_url += "&old=1"), {}, null],
  ])("holds the refreshed manifest to the reviewed plan when %s", async (_case, change, overrides, code) => {
    const manifest = structuredClone(reviewed.manifest);
    const workflow = manifest.workflows.find((candidate) => candidate.slug === SLUG)!;
    change(workflow, manifest);
    reviewed = { manifest, workflow };
    const world = newWorld();

    const run = runInitialization(contextFor(world, overrides), ROOT, FOLDER, VARIABLES);

    if (code === null) {
      expect((await run).status).toBe("succeeded");
      expect(world.replaced).toEqual([]);
      return;
    }
    await expect(run).rejects.toMatchObject({ name: "ProjectManifestRefreshError", code });
    expect(world.replaced).toHaveLength(1);
    expect(world.replaced[0]!.manifest_snapshot_id).not.toBe(manifest.manifest_snapshot_id);
    expect(backend.files.paths()).toEqual([]);
  });

  it("does not offer a manifest of another organization for review", async () => {
    const world = newWorld();
    const context = contextFor(world);
    const getManifest = context.hub.getManifest;
    context.hub.getManifest = async <T>(query: Parameters<typeof getManifest>[0]) => {
      const manifest = await getManifest<ReleaseManifest>(query);
      return { ...manifest, organization: { ...manifest.organization, id: "org-other" } } as T;
    };

    await expect(runInitialization(context, ROOT, FOLDER, VARIABLES)).rejects.toMatchObject({
      code: "MANIFEST_ORGANIZATION_MISMATCH",
    });
    expect(world.replaced).toEqual([]);
  });

  it("refuses a folder outside the projects root before anything is written, without showing a secret value", async () => {
    const variables = { ...VARIABLES, api_token: "tok-123" };
    await expect(
      runInitialization(contextFor(newWorld()), ROOT, "~/Elsewhere/tok-123", variables),
    ).rejects.toMatchObject({
      code: "PROJECT_PATH_OUTSIDE_ROOT",
      message: "~/Elsewhere/[redacted]: project path must stay inside ~/VornixProjects.",
    });
    expect(backend.files.paths()).toEqual([]);
  });

  it.each<[string, "first" | "every", string | null]>([
    ["retries once with a fresh manifest when a download link expired", "first", null],
    ["gives up when the link expires again on the retry", "every", "ARTIFACT_URL_EXPIRED"],
  ])("%s", async (_case, expire, code) => {
    const world = newWorld();
    const download = contextFor(world).download;
    let fresh = true;
    let attempts = 0;
    const context = contextFor(world, {
      download: async (url, onProgress) => {
        if (fresh && (expire === "every" || attempts === 1)) clock += DEFAULT_ARTIFACT_TTL_MS + 60_000;
        fresh = false;
        return download(url, onProgress);
      },
    });
    // A new attempt starts with a fresh manifest fetch.
    const getManifest = context.hub.getManifest;
    context.hub.getManifest = (query) => {
      attempts += 1;
      fresh = true;
      return getManifest(query);
    };
    const manifestsBefore = requests("GET", /^\/manifests$/).length;

    const run = runInitialization(context, ROOT, FOLDER, VARIABLES);

    if (code === null) expect((await run).status).toBe("succeeded");
    else await expect(run).rejects.toMatchObject({ code });
    expect(requests("GET", /^\/manifests$/).length - manifestsBefore).toBe(2);
    if (code !== null) expect(backend.files.paths()).toEqual([]);
  });

  it("keeps the recorded entries of files it skips when a folder is initialized again", async () => {
    const world = newWorld();
    const store = createProjectInstanceStore(
      checkedProjectInstances(() => ({ backend: "browser", store: backend.projectInstances })),
    );
    await store.load(harness.auth.getState().organization!.id);
    const context = contextFor(world, {
      persist: (record, check) => store.upsert(record, check),
      existingRecord: (id) => store.getState().records.find((record) => record.id === id),
    });
    const first = await runInitialization(context, ROOT, FOLDER, VARIABLES);
    const kept = (record: ProjectInstanceRecord | undefined) =>
      record!.files.find((file) => file.logicalPath === "AGENTS.md");
    // The earlier delivery recorded a base the release has since replaced.
    await store.upsert({
      ...first.record!,
      files: first.record!.files.map((file) =>
        file.logicalPath === "AGENTS.md" ? { ...file, baseText: "# Earlier\n" } : file,
      ),
    });

    const second = await runInitialization(context, ROOT, FOLDER, VARIABLES);

    expect(second.writtenFiles).toEqual([]);
    expect(kept(second.record)?.baseText).toBe("# Earlier\n");
  });
});

describe("run an initialization through the Gateway", () => {
  it("delegates with the reviewed release's expectations and returns the Gateway's result", async () => {
    const world: World = { ...newWorld(), backend: "gateway" };
    const bodies: Record<string, unknown>[] = [];
    const plan = {
      workflowSlug: SLUG,
      projectRoot: FOLDER,
      directories: [],
      files: [],
      conflicts: [],
      status: "ready",
    };
    const context = contextFor(world, {
      gateway: {
        initializeProject: async (body) => {
          bodies.push(body as Record<string, unknown>);
          return {
            status: "failed",
            plan,
            errorCode: "LOCAL_PATH_NOT_WRITABLE",
            errorMessage: "Folder is read-only.",
            reporting: { enabled: true, status: "failed", cloudRunStatus: "failed", evidenceValid: true },
          };
        },
      },
    });

    const result = await runInitialization(context, ROOT, FOLDER, VARIABLES);

    expect(bodies).toEqual([
      expect.objectContaining({
        cloudBaseUrl: "http://hub.test",
        organizationId: harness.auth.getState().organization!.id,
        deviceId: harness.auth.getState().device!.id,
        platform: "macos",
        appVersion: "0.1.10",
        cloudAuth: expect.objectContaining({ type: "customer_access_token" }),
        paths: harness.settings.toolPaths(),
        workflowSlug: SLUG,
        expectedWorkflowId: reviewed.workflow.id,
        expectedReleaseId: reviewed.workflow.release_id,
        expectedDeliveryContentSha256: reviewed.workflow.delivery_content_sha256,
        targetRoot: FOLDER,
        variables: VARIABLES,
        conflictMode: "skip",
      }),
    ]);
    expect(result).toMatchObject({ status: "failed", plan, errorCode: "LOCAL_PATH_NOT_WRITABLE", writtenFiles: [] });
    expect(evidenceSucceeded(result.reporting)).toBe(false);
    expect(backend.files.paths()).toEqual([]);
  });

  it("refuses a Gateway answer without a status and plan", async () => {
    const context = contextFor(
      { ...newWorld(), backend: "gateway" },
      { gateway: { initializeProject: async () => ({ ok: true }) } },
    );
    await expect(runInitialization(context, ROOT, FOLDER, VARIABLES)).rejects.toThrow(
      "The Gateway sent an unexpected project initialization answer.",
    );
  });
});
