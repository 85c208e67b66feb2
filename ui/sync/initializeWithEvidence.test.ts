import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { startHubServer, type HubServer } from "../../tests/support/hubServer";
import { currentManifest } from "../../tests/support/projectInit";
import { createSyncHarness, type SyncHarness } from "../../tests/support/syncHarness";
import { createDemoBackend, type DemoBackend } from "../demo/demoBackend";
import { createDemoHub, type DemoHub } from "../demo/demoHub";
import { hubErrorResponse } from "../demo/hub/http";
import { memoryStorage } from "../lib/storage";
import { createArtifactDownloader, type ArtifactDownloader } from "../release/artifacts";
import type { HubFetch } from "../hub/hubClient";
import type { ManagedFileSystem } from "../local/types";
import { seedFilesOf, type ReleaseManifest, type ReleaseWorkflow } from "../release/manifest";
import type { InitializationResult } from "../projects/initialization";
import { initializeWithEvidence, type EvidenceRunOptions } from "./initializeWithEvidence";
import { fullVariables } from "../projects/variables";

const ROOT = "~/VornixProjects";
const FOLDER = `${ROOT}/content-workflow-acme`;
const SLUG = "content-workflow";

interface Setup {
  harness: SyncHarness;
  manifest: ReleaseManifest;
  workflow: ReleaseWorkflow;
  download: ArtifactDownloader;
}

async function signedIn(baseUrl: string, handle: HubFetch, backend: DemoBackend): Promise<Setup> {
  const harness = await createSyncHarness({ baseUrl, handle, fileSystem: backend.fs, versionStore: backend.versions });
  await harness.signIn();
  const manifest = await currentManifest(harness);
  const workflow = manifest.workflows.find((candidate) => candidate.slug === SLUG)!;
  const download = createArtifactDownloader({
    hubBaseUrl: baseUrl,
    fetch: (url, init) => handle(new Request(url, init)),
  });
  return { harness, manifest, workflow, download };
}

function initialize(
  setup: Setup,
  backend: DemoBackend,
  options: Partial<EvidenceRunOptions> = {},
  organizationId?: string,
) {
  const { organization, device } = setup.harness.auth.getState();
  return initializeWithEvidence(
    setup.manifest,
    setup.workflow,
    organizationId ?? organization!.id,
    device!.id,
    {
      managedFileSystem: backend.fs,
      projectFileSystem: backend.files,
      versionStore: backend.versions,
      download: setup.download,
      toolPaths: setup.harness.settings.toolPaths(),
      hub: setup.harness.hub,
      appVersion: "0.1.10",
      ...options,
    },
    {
      projectsRoot: ROOT,
      projectRoot: FOLDER,
      variables: fullVariables(SLUG, "Acme", ROOT, {
        account_name: "Acme",
        audience: "Founders",
        content_pillars: "growth",
        api_token: "tok-123",
      }),
      conflictMode: "skip",
    },
  );
}

function bodies(harness: SyncHarness, method: string, pattern: RegExp): Record<string, unknown>[] {
  return harness.requests
    .filter((request) => request.method === method && pattern.test(request.path))
    .map((request) => request.body as Record<string, unknown>);
}

const RUNS = /^\/sync-runs$/;
const ITEMS = /^\/sync-runs\/[^/]+\/items$/;
const FINISH = /^\/sync-runs\/[^/]+$/;

type Item = {
  status: string;
  target_path: string;
  release_file_id: string;
  sha256: string | null;
  error_code: string | null;
};
const itemsOf = (harness: SyncHarness): Item[] =>
  bodies(harness, "POST", ITEMS).flatMap((body) => body.items as Item[]);
const projectPaths = (backend: DemoBackend): string[] => backend.files.paths().filter((path) => path.startsWith(ROOT));

describe("initialization with hub evidence over a loopback hub", () => {
  let server: HubServer;
  beforeAll(async () => {
    server = await startHubServer({ hub: { storage: memoryStorage() } });
  });
  afterAll(() => server.close());

  it("installs, writes and reports one verified item per expected file", async () => {
    const backend = createDemoBackend({ storage: memoryStorage() });
    const setup = await signedIn(server.baseUrl, (request) => fetch(request), backend);

    const result = await initialize(setup, backend);

    expect(result.status).toBe("succeeded");
    expect(result.reporting).toEqual({
      enabled: true,
      status: "succeeded",
      errorCode: null,
      errorMessage: null,
      cloudRunStatus: "succeeded",
      evidenceValid: true,
    });
    expect(result.manifestSnapshotId).toBe(setup.manifest.manifest_snapshot_id);
    const expected = [
      ...setup.workflow.files.map((file) => file.id),
      ...seedFilesOf(setup.workflow.initialization).map((seed) => seed.id),
    ];
    const items = itemsOf(setup.harness);
    expect(items.map((item) => item.release_file_id)).toEqual(expected);
    expect(new Set(items.map((item) => item.status))).toEqual(new Set(["installed"]));
    expect(items.map((item) => item.target_path)).toContain("{project_dir}/AGENTS.md");
    expect(items.every((item) => item.target_path.startsWith("{"))).toBe(true);
    expect(bodies(setup.harness, "POST", RUNS)[0]).toMatchObject({
      status: "started",
      manifest_snapshot_id: setup.manifest.manifest_snapshot_id,
      diagnostics: {
        trigger: "project_initialization",
        operation: "project_initialization",
        workflow_slug: SLUG,
        project_scope: "device_projects_root",
      },
    });
    expect(bodies(setup.harness, "PATCH", FINISH)).toEqual([
      expect.objectContaining({
        status: "succeeded",
        error_code: null,
        error_message: null,
        diagnostics: expect.objectContaining({
          installed_files: expected.length,
          failed_files: 0,
          expected_release_files: expected.length,
          reported_release_files: expected.length,
          evidence_valid: true,
        }),
      }),
    ]);
    expect(JSON.stringify(setup.harness.requests)).not.toContain("tok-123");
  });
});

describe("initialization with hub evidence", () => {
  const BASE_URL = "http://hub.test/api/v1";
  let hub: DemoHub;
  let backend: DemoBackend;

  beforeEach(() => {
    hub = createDemoHub({ storage: memoryStorage() });
    backend = createDemoBackend({ storage: memoryStorage() });
  });

  /** The in-process demo hub, with some routes answered by `refuse` instead. */
  const through =
    (refuse: (request: Request) => Response | undefined = () => undefined): HubFetch =>
    async (request) =>
      refuse(request) ?? hub.handle(request);

  it("marks the evidence invalid when a managed release file fails verification, while the project stays initialized", async () => {
    const setup = await signedIn(BASE_URL, through(), backend);
    const tampered: ManagedFileSystem = {
      ...backend.fs,
      sha256: async (path) => (path.endsWith("seo-article/SKILL.md") ? "0".repeat(64) : backend.fs.sha256(path)),
    };

    const result = await initialize(setup, backend, { managedFileSystem: tampered });

    expect(result.status).toBe("succeeded");
    expect(result.record).toBeDefined();
    expect(result.reporting).toMatchObject({
      status: "failed",
      errorCode: "PROJECT_INIT_EVIDENCE_INVALID",
      errorMessage: "Managed release file failed checksum verification: skills/seo-article/SKILL.md.",
      cloudRunStatus: "failed",
      evidenceValid: false,
    });
    expect(itemsOf(setup.harness).filter((item) => item.status === "failed")).toEqual([
      expect.objectContaining({ sha256: "0".repeat(64), error_code: "CHECKSUM_MISMATCH" }),
    ]);
    expect(bodies(setup.harness, "PATCH", FINISH)[0]).toMatchObject({
      status: "failed",
      error_code: "CHECKSUM_MISMATCH",
      diagnostics: { evidence_valid: false, failed_files: 1 },
    });
  });

  it.each<[string, (setup: Setup) => Partial<EvidenceRunOptions>, string | RegExp]>([
    [
      "a seed artifact fails its checksum",
      (setup) => ({
        download: async (url, onProgress) =>
          url.includes("/artifacts/AGENTS.md") ? new TextEncoder().encode("tampered") : setup.download(url, onProgress),
      }),
      /^AGENTS\.md: expected [0-9a-f]{12}\.\.\., got [0-9a-f]{12}\.\.\.$/,
    ],
    [
      "the scope changes during the downloads",
      (setup) => {
        let downloaded = false;
        return {
          download: (url, onProgress) => {
            downloaded = true;
            return setup.download(url, onProgress);
          },
          scopeTest: () => {
            if (downloaded) throw new Error("Scope changed.");
          },
        };
      },
      "Scope changed.",
    ],
  ])("writes nothing and opens no run when %s", async (_case, options, message) => {
    const setup = await signedIn(BASE_URL, through(), backend);

    await expect(initialize(setup, backend, options(setup))).rejects.toThrow(message);

    expect(backend.files.paths()).toEqual([]);
    expect(await backend.versions.list()).toEqual([]);
    expect(bodies(setup.harness, "POST", RUNS)).toEqual([]);
  });

  it("leaves the project initialized and says so when the verification run cannot be opened", async () => {
    const setup = await signedIn(
      BASE_URL,
      through((request) =>
        request.method === "POST" && new URL(request.url).pathname.endsWith("/sync-runs")
          ? hubErrorResponse(503, "UNAVAILABLE", "Runs are down.")
          : undefined,
      ),
      backend,
    );

    const result = await initialize(setup, backend);

    expect(result.status).toBe("succeeded");
    expect(result.cloudSyncRunId).toBeNull();
    expect(result.reporting).toEqual({
      enabled: true,
      status: "failed",
      errorCode: "SYNC_RUN_CREATE_FAILED",
      errorMessage: "Runs are down.",
      cloudRunStatus: null,
      evidenceValid: null,
    });
  });

  it.each<[string, boolean, Partial<NonNullable<InitializationResult["reporting"]>>]>([
    [
      "finishes the run as failed when the items cannot be posted",
      false,
      {
        errorCode: "PROJECT_INIT_EVIDENCE_INVALID",
        errorMessage: "Items are down.",
        cloudRunStatus: "failed",
        evidenceValid: false,
      },
    ],
    [
      "names both failures when finishing the run fails too",
      true,
      {
        errorCode: "SYNC_RUN_PATCH_FAILED",
        errorMessage: "Items are down. Cloud failure reporting also failed: Finishing is down.",
        cloudRunStatus: null,
        evidenceValid: false,
      },
    ],
  ])("%s", async (_case, patchFails, outcome) => {
    const setup = await signedIn(
      BASE_URL,
      through((request) => {
        const path = new URL(request.url).pathname;
        if (request.method === "POST" && path.endsWith("/items"))
          return hubErrorResponse(503, "UNAVAILABLE", "Items are down.");
        if (patchFails && request.method === "PATCH" && path.includes("/sync-runs/")) {
          return hubErrorResponse(503, "UNAVAILABLE", "Finishing is down.");
        }
        return undefined;
      }),
      backend,
    );

    const result = await initialize(setup, backend);

    expect(result.status).toBe("succeeded");
    expect(result.reporting).toMatchObject({ status: "failed", ...outcome });
    expect(bodies(setup.harness, "PATCH", FINISH)[0]).toMatchObject({
      status: "failed",
      diagnostics: {
        trigger: "project_initialization",
        operation: "project_initialization",
        workflow_slug: SLUG,
        evidence_valid: false,
      },
    });
  });

  it("writes no project file when the managed install fails, and reports it without local paths or secrets", async () => {
    const setup = await signedIn(BASE_URL, through(), backend);
    const failing: ManagedFileSystem = {
      ...backend.fs,
      atomicWrite: () => Promise.reject(new Error(`Disk refused ${FOLDER}/x for tok-123`)),
    };

    const result = await initialize(setup, backend, { managedFileSystem: failing });

    expect(result).toMatchObject({
      status: "failed",
      errorCode: "SYNC_FAILED",
      writtenFiles: [],
      errorMessage: `Disk refused ${FOLDER}/x for [redacted]`,
    });
    expect(projectPaths(backend)).toEqual([]);
    expect(bodies(setup.harness, "PATCH", FINISH)[0]).toMatchObject({
      status: "failed",
      error_code: "CHECKSUM_MISMATCH",
    });
    expect(JSON.stringify(setup.harness.requests)).not.toMatch(/tok-123|VornixProjects/);
  });

  it("finishes the run as failed, redacted, and passes the error on when writing the project throws", async () => {
    const setup = await signedIn(BASE_URL, through(), backend);
    let installed = false;
    const error = new Error(`Cannot inspect ${FOLDER} with tok-123`);

    const run = initialize(setup, backend, {
      managedFileSystem: {
        ...backend.fs,
        atomicWrite: (...args) => {
          installed = true;
          return backend.fs.atomicWrite(...args);
        },
      },
      projectFileSystem: {
        ...backend.files,
        exists: (path) => (installed ? Promise.reject(error) : backend.files.exists(path)),
      },
    });

    await expect(run).rejects.toBe(error);
    expect(projectPaths(backend)).toEqual([]);
    expect(bodies(setup.harness, "PATCH", FINISH)).toEqual([
      expect.objectContaining({ status: "failed", error_message: "Cannot inspect {project_dir} with [redacted]" }),
    ]);
  });
});
