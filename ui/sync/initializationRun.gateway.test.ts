// @vitest-environment node
// A Gateway-mode initialization against a small Gateway stand-in listening on
// loopback HTTP: the real Gateway client carries the run's request there.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { currentManifest } from "../../tests/support/projectInit";
import { closeServer, listenOnLoopback } from "../../tests/support/loopback";
import { createSyncHarness, type SyncHarness } from "../../tests/support/syncHarness";
import { createDemoBackend, type DemoBackend } from "../demo/demoBackend";
import { createDemoHub, type DemoHub } from "../demo/demoHub";
import { memoryStorage } from "../lib/storage";
import { createArtifactDownloader } from "../release/artifacts";
import { createGatewayClient, PROJECT_INIT_CAPABILITIES } from "../local/gatewayClient";
import { GatewayError } from "../local/gatewayRequest";
import type { ProjectInstanceRecord } from "../local/types";
import type { ReleaseManifest, ReleaseWorkflow } from "../release/manifest";
import { evidenceSucceeded, runInitialization, type InitializationRunContext } from "./initializationRun";
import { fullVariables } from "../projects/variables";

const BASE_URL = "http://hub.test/api/v1";
const ROOT = "~/VornixProjects";
const FOLDER = `${ROOT}/content-workflow-acme`;
const SLUG = "content-workflow";
const TOKEN = "pairing-token-1";
const VARIABLES = fullVariables(SLUG, "Acme", ROOT, {
  account_name: "Acme",
  audience: "Founders",
  content_pillars: "growth",
});

// ---------------------------------------------------------------------------
// The Gateway stand-in

interface Seen {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: unknown;
}

type Answer = { status: number; body: unknown };
let answers: Record<string, Answer> = {};
const seen: Seen[] = [];
let server: Server;
let gatewayUrl = "";

beforeAll(async () => {
  server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      const path = new URL(req.url ?? "/", "http://x").pathname;
      const text = Buffer.concat(chunks).toString("utf8");
      seen.push({
        method: req.method ?? "",
        path,
        headers: req.headers,
        body: text === "" ? undefined : (JSON.parse(text) as unknown),
      });
      const answer = answers[`${req.method} ${path}`] ?? {
        status: 404,
        body: { error: { code: "NOT_FOUND", message: "No route." } },
      };
      res.writeHead(answer.status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(answer.body));
    });
  });
  gatewayUrl = await listenOnLoopback(server);
});

afterAll(() => closeServer(server));

// ---------------------------------------------------------------------------
// The run's surroundings

let hub: DemoHub;
let backend: DemoBackend;
let harness: SyncHarness;
let reviewed: { manifest: ReleaseManifest; workflow: ReleaseWorkflow };

beforeEach(async () => {
  answers = {
    "GET /v1/health": {
      status: 200,
      body: { status: "ok", version: "1.4.0", capabilities: [...PROJECT_INIT_CAPABILITIES, "fs"] },
    },
  };
  seen.length = 0;
  const clock = Date.parse("2026-06-01T10:00:00Z");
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

function gatewayContext(persisted: ProjectInstanceRecord[]): InitializationRunContext {
  const client = harness.hub;
  return {
    auth: { getState: () => harness.auth.getState() },
    rootGeneration: () => 1,
    backend: () => "gateway",
    projectsPathSource: () => "default",
    toolPaths: () => harness.settings.toolPaths(),
    platform: () => "macos",
    appVersion: "0.1.10",
    projectFileSystem: () => backend.files,
    hub: {
      getManifest: (query) => client.getManifest(query),
      createSyncRun: (body) => client.createSyncRun(body),
      patchSyncRun: (id, body) => client.patchSyncRun(id, body),
      postSyncItems: (id, items) => client.postSyncItems(id, items),
      delegatedCredential: () => client.delegatedCredential(),
      hubRootForDelegates: () => client.hubRootForDelegates(),
    },
    gateway: createGatewayClient(() => ({ gatewayUrl, pairingToken: TOKEN })),
    managedFileSystem: backend.fs,
    versionStore: backend.versions,
    download: createArtifactDownloader({
      hubBaseUrl: BASE_URL,
      fetch: (url, init) => hub.handle(new Request(url, init)),
    }),
    reviewed,
    replaceManifest: () => undefined,
    persist: async (record) => {
      persisted.push(record);
    },
  };
}

const initRequests = (): Seen[] => seen.filter((request) => request.path === "/v1/projects/init");

describe("run an initialization through a loopback Gateway", () => {
  it("posts the run's request with the pairing token and returns the Gateway's result", async () => {
    const organizationId = harness.auth.getState().organization!.id;
    const plan = {
      workflowSlug: SLUG,
      projectRoot: FOLDER,
      directories: ["docs"],
      files: [],
      conflicts: [],
      status: "ready",
    };
    const record: ProjectInstanceRecord = {
      id: `${organizationId}:${SLUG}:${FOLDER}`,
      organizationId,
      workflowSlug: SLUG,
      workflowVersion: "1.0.0",
      releaseId: reviewed.workflow.release_id ?? null,
      projectRoot: FOLDER,
      variables: { ...VARIABLES },
      directories: ["docs"],
      files: [],
      initializedAt: "2026-06-01T10:00:00Z",
      updatedAt: "2026-06-01T10:00:00Z",
    };
    answers["POST /v1/projects/init"] = {
      status: 200,
      body: {
        data: {
          status: "succeeded",
          plan,
          record,
          createdDirectories: ["docs"],
          writtenFiles: ["AGENTS.md"],
          skippedFiles: [],
          cloudSyncRunId: "run-7",
          reporting: { enabled: true, status: "succeeded", cloudRunStatus: "succeeded", evidenceValid: true },
        },
      },
    };
    const persisted: ProjectInstanceRecord[] = [];

    const result = await runInitialization(gatewayContext(persisted), ROOT, FOLDER, VARIABLES);

    expect(seen.map((request) => `${request.method} ${request.path}`)).toEqual([
      "GET /v1/health",
      "POST /v1/projects/init",
    ]);
    const [init] = initRequests();
    expect(init!.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(init!.headers["content-type"]).toBe("application/json");
    expect(init!.body).toEqual(
      expect.objectContaining({
        workflowSlug: SLUG,
        expectedWorkflowId: reviewed.workflow.id,
        expectedReleaseId: reviewed.workflow.release_id,
        expectedDeliveryContentSha256: reviewed.workflow.delivery_content_sha256,
        targetRoot: FOLDER,
        variables: VARIABLES,
        conflictMode: "skip",
        organizationId,
        deviceId: harness.auth.getState().device!.id,
        platform: "macos",
        appVersion: "0.1.10",
      }),
    );
    expect(result).toMatchObject({
      status: "succeeded",
      plan,
      record,
      createdDirectories: ["docs"],
      writtenFiles: ["AGENTS.md"],
      skippedFiles: [],
      cloudSyncRunId: "run-7",
    });
    expect(evidenceSucceeded(result.reporting)).toBe(true);
    expect(persisted).toEqual([record]);
    expect(backend.files.paths()).toEqual([]);
  });

  it("rejects with the Gateway's error when it answers an error status", async () => {
    answers["POST /v1/projects/init"] = {
      status: 409,
      body: { error: { code: "RELEASE_MISMATCH", message: "The reviewed release is no longer current." } },
    };
    const persisted: ProjectInstanceRecord[] = [];

    const failure = runInitialization(gatewayContext(persisted), ROOT, FOLDER, VARIABLES);

    await expect(failure).rejects.toBeInstanceOf(GatewayError);
    await expect(failure).rejects.toMatchObject({
      message: "RELEASE_MISMATCH: The reviewed release is no longer current.",
      code: "RELEASE_MISMATCH",
      status: 409,
    });
    expect(initRequests()).toHaveLength(1);
    expect(persisted).toEqual([]);
  });

  it("sends nothing to initialize when the Gateway lacks an initialization capability", async () => {
    answers["GET /v1/health"] = {
      status: 200,
      body: {
        status: "ok",
        capabilities: PROJECT_INIT_CAPABILITIES.filter((name) => name !== "project_init_evidence"),
      },
    };

    await expect(runInitialization(gatewayContext([]), ROOT, FOLDER, VARIABLES)).rejects.toThrow(
      "Gateway upgrade required: missing project initialization capabilities (project_init_evidence).",
    );
    expect(initRequests()).toEqual([]);
  });
});
