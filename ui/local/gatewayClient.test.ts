// @vitest-environment node
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { closeServer, closedLoopbackOrigin, listenOnLoopback } from "../../tests/support/loopback";
import { createGatewayClient } from "./gatewayClient";
import { GatewayError, type GatewayConnection } from "./gatewayRequest";

// ---------------------------------------------------------------------------
// A Gateway stand-in on loopback HTTP

interface Seen {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: IncomingHttpHeaders;
  body: unknown;
}

type Answer = { status: number; body?: unknown; raw?: string };
let answers: Record<string, Answer> = {};
const seen: Seen[] = [];
let server: Server;
let base = "";

beforeAll(async () => {
  server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      const url = new URL(req.url ?? "/", "http://x");
      const text = Buffer.concat(chunks).toString("utf8");
      seen.push({
        method: req.method ?? "",
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: req.headers,
        body: text === "" ? undefined : (JSON.parse(text) as unknown),
      });
      const answer = answers[`${req.method} ${url.pathname}`] ?? {
        status: 404,
        body: { error: { code: "NOT_FOUND", message: "No route." } },
      };
      const payload = answer.raw ?? (answer.body === undefined ? "" : JSON.stringify(answer.body));
      res.writeHead(answer.status, { "Content-Type": "application/json" });
      res.end(payload);
    });
  });
  base = `${await listenOnLoopback(server)}/`;
});

afterAll(() => closeServer(server));

beforeEach(() => {
  answers = {};
  seen.length = 0;
});

function client(connection: Partial<GatewayConnection> = {}) {
  const current: GatewayConnection = { gatewayUrl: base, pairingToken: " tok-1 ", ...connection };
  return { gateway: createGatewayClient(() => current), current };
}

describe("Gateway requests over loopback HTTP", () => {
  it("sends the health check without Authorization, even with no token", async () => {
    answers["GET /v1/health"] = {
      status: 200,
      body: { data: { status: "ok", version: "1.4.0", capabilities: ["fs", 7] } },
    };
    const { gateway } = client({ pairingToken: "" });
    expect(await gateway.health()).toEqual({ status: "ok", version: "1.4.0", capabilities: ["fs"] });
    expect(seen[0]?.headers.authorization).toBeUndefined();
    expect(seen[0]?.headers.accept).toBe("application/json");
  });

  it("fails every other call locally without a token", async () => {
    const { gateway } = client({ pairingToken: "  " });
    await expect(gateway.fs.exists("~/x")).rejects.toThrow("Gateway pairing token is not configured.");
    await expect(gateway.pairingCheck()).rejects.toThrow("Gateway pairing token is not configured.");
    expect(seen).toHaveLength(0);
  });

  it("refuses an unsafe base before sending", async () => {
    const { gateway } = client({ gatewayUrl: "http://192.168.1.4:17373" });
    await expect(gateway.health()).rejects.toThrow("Unsafe Gateway URL: Use a localhost Gateway URL.");
    const invalid = client({ gatewayUrl: "::" }).gateway;
    await expect(invalid.fs.readText("~/x")).rejects.toThrow(
      "Unsafe Gateway URL: Enter a valid localhost Gateway URL.",
    );
    expect(seen).toHaveLength(0);
  });

  it("reads the URL and token anew at every call", async () => {
    answers["GET /v1/fs/exists"] = { status: 200, body: { data: true } };
    const { gateway, current } = client();
    await gateway.fs.exists("~/a");
    current.pairingToken = "tok-2";
    await gateway.fs.exists("~/b");
    expect(seen.map((request) => request.headers.authorization)).toEqual(["Bearer tok-1", "Bearer tok-2"]);
  });

  it("sends bodies as JSON with their content type and bytes as Base64", async () => {
    answers["POST /v1/fs/atomic-write"] = { status: 200, body: { data: { targetPath: "/home/u/x", sizeBytes: 3 } } };
    const { gateway } = client();
    const result = await gateway.fs.atomicWrite("~/x", new Uint8Array([0, 255, 65]), "0755");
    expect(result).toEqual({ targetPath: "/home/u/x", sizeBytes: 3 });
    expect(seen[0]).toMatchObject({
      method: "POST",
      body: { targetPath: "~/x", contentsBase64: "AP9B", fileMode: "0755" },
    });
    expect(seen[0]?.headers["content-type"]).toBe("application/json");
    expect(seen[0]?.headers.authorization).toBe("Bearer tok-1");
  });

  const unwrapped: [string, Answer, (gateway: ReturnType<typeof client>["gateway"]) => Promise<unknown>, unknown][] = [
    ["GET /v1/fs/exists", { status: 200, body: { data: true } }, (g) => g.fs.exists("~/p"), true],
    ["GET /v1/fs/exists", { status: 200, body: { exists: false } }, (g) => g.fs.exists("~/p"), false],
    [
      "GET /v1/fs/is-writable",
      { status: 200, body: { data: { writable: true } } },
      (g) => g.fs.isWritable("~/p"),
      true,
    ],
    ["GET /v1/fs/read-text", { status: 200, body: { data: { text: "body" } } }, (g) => g.fs.readText("~/p"), "body"],
    ["GET /v1/fs/read-text", { status: 200, body: { data: null } }, (g) => g.fs.readText("~/p"), null],
    ["GET /v1/fs/sha256", { status: 200, body: "ab12" }, (g) => g.fs.sha256("~/p"), "ab12"],
    [
      "GET /v1/version-records",
      { status: 200, body: { data: { records: [{ workflowSlug: "a" }] } } },
      (g) => g.versions.list(),
      [{ workflowSlug: "a" }],
    ],
    [
      "GET /v1/version-records/a%2Fb",
      { status: 200, body: { data: { record: null } } },
      (g) => g.versions.get("a/b"),
      null,
    ],
    [
      "GET /v1/project-instances",
      { status: 200, body: { data: [{ id: "r" }] } },
      (g) => g.projectInstances.list("org-1"),
      [{ id: "r" }],
    ],
    [
      "GET /v1/projects/root",
      { status: 200, body: { data: { projectsRoot: "/Users/u/VornixProjects", updatedAt: null } } },
      (g) => g.readProjectsRoot(),
      { projectsRoot: "/Users/u/VornixProjects", updatedAt: null },
    ],
    [
      "PUT /v1/projects/root",
      { status: 200, body: { data: { projectsRoot: "/Users/u/P" } } },
      (g) => g.setProjectsRoot("~/P"),
      "/Users/u/P",
    ],
    ["POST /v1/fs/remove", { status: 204 }, (g) => g.fs.remove("~/p"), undefined],
  ];
  it.each(unwrapped)("%s answers are unwrapped", async (route, answer, call, expected) => {
    answers[route] = answer;
    expect(await call(client().gateway)).toEqual(expected);
    expect(`${seen[0]?.method} ${seen[0]?.path}`).toBe(route.replace("%2F", "%2F"));
  });

  it("sends query values and leaves out absent ones", async () => {
    answers["PUT /v1/project-instances/org%3Awf%3A~%2Fp"] = { status: 204 };
    const { gateway } = client();
    await gateway.projectInstances.put({
      id: "org:wf:~/p",
      organizationId: "org",
      workflowSlug: "wf",
      workflowVersion: "1",
      releaseId: null,
      projectRoot: "~/p",
      variables: {},
      directories: [],
      files: [],
      initializedAt: "t",
      updatedAt: "t",
    });
    expect(seen[0]).toMatchObject({ method: "PUT", query: { organizationId: "org" } });
    expect((seen[0]?.body as { record: { id: string } }).record.id).toBe("org:wf:~/p");
  });

  const failures: [string, Answer, string][] = [
    [
      "a coded error",
      { status: 401, body: { error: { code: "UNAUTHORIZED", message: "Pairing token rejected." } } },
      "UNAUTHORIZED: Pairing token rejected.",
    ],
    ["an error without code", { status: 500, body: { error: { message: "Disk full." } } }, "Disk full."],
    [
      "an error without message",
      { status: 502, body: { error: { code: "BAD_GATEWAY" } } },
      "BAD_GATEWAY: Gateway request failed with status 502",
    ],
    ["a text answer", { status: 503, raw: "Service Unavailable" }, "Gateway request failed with status 503"],
  ];
  it.each(failures)("reports %s as code and message", async (_name, answer, message) => {
    answers["GET /v1/version-records"] = answer;
    const error = await client()
      .gateway.pairingCheck()
      .then(
        () => undefined,
        (reason: unknown) => reason,
      );
    expect(error).toBeInstanceOf(GatewayError);
    expect((error as Error).message).toBe(message);
  });

  it("reports an unreachable Gateway as the network error", async () => {
    await expect(client({ gatewayUrl: await closedLoopbackOrigin() }).gateway.health()).rejects.toBeInstanceOf(
      TypeError,
    );
  });
});

describe("Gateway capability gates", () => {
  const gates: [
    string,
    string[],
    (g: ReturnType<typeof client>["gateway"]) => Promise<unknown>,
    string,
    string | null,
  ][] = [
    [
      "claim-legacy",
      ["fs"],
      (g) => g.projectInstances.claimLegacy("org", "wf", "~/p"),
      "POST /v1/project-instances/claim-legacy",
      "Gateway upgrade required: missing legacy project recovery capability (project_instances_legacy_claim).",
    ],
    [
      "claim-legacy",
      ["project_instances_legacy_claim"],
      (g) => g.projectInstances.claimLegacy("org", "wf", "~/p"),
      "POST /v1/project-instances/claim-legacy",
      null,
    ],
    [
      "project initialization",
      ["projects_root", "project_init_manifest_guard"],
      (g) => g.initializeProject({}),
      "POST /v1/projects/init",
      "Gateway upgrade required: missing project initialization capabilities (project_init_evidence, project_instances_organization_scope).",
    ],
    [
      "project initialization",
      ["projects_root", "project_init_evidence", "project_init_manifest_guard", "project_instances_organization_scope"],
      (g) => g.initializeProject({ a: 1 }),
      "POST /v1/projects/init",
      null,
    ],
    [
      "legacy root migration",
      [],
      (g) => g.migrateLegacyDefaultRoot("~/Vornix Projects"),
      "POST /v1/projects/root/migrate-legacy-default",
      "Gateway upgrade required: missing safe projects-root migration capability (projects_root_legacy_migration).",
    ],
    [
      "legacy root migration",
      ["projects_root_legacy_migration"],
      (g) => g.migrateLegacyDefaultRoot("~/Vornix Projects"),
      "POST /v1/projects/root/migrate-legacy-default",
      null,
    ],
  ];
  it.each(gates)("%s with capabilities %j", async (_name, capabilities, call, route, refusal) => {
    answers["GET /v1/health"] = { status: 200, body: { status: "ok", capabilities } };
    answers[route] = {
      status: 200,
      body: { data: { id: "r", oldRoot: "~/Vornix Projects", newRoot: "~/VornixProjects" } },
    };
    const outcome = await call(client().gateway).then(
      () => null,
      (error: unknown) => (error as Error).message,
    );
    expect(outcome).toBe(refusal);
    const sent = seen.map((request) => `${request.method} ${request.path}`);
    expect(sent).toEqual(refusal === null ? ["GET /v1/health", route] : ["GET /v1/health"]);
  });
});
