import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createTranslator } from "../../i18n/translator";
import type { AuthState } from "../../hub/authStore";
import { createGatewayClient } from "../../local/gatewayClient";
import type { ToolboxPathStatus, VersionRecord } from "../../local/types";
import type { ReleaseManifest } from "../../release/manifest";
import { createSyncStatusStore } from "../../sync/status";
import { createModelState } from "../../lib/modelState";
import { commandReadiness } from "./commandReadiness";
import { createToolboxModel, type ToolboxServices } from "./model";
import { file, tool, toolboxWorkflow } from "./testManifest";

const t = createTranslator("en");
const settled = () => new Promise((done) => setTimeout(done, 0));

const demoManifest = {
  workflows: [toolboxWorkflow({ tools: [tool("search")], files: [file("toolbox/bin/search", "toolbox_entrypoint")] })],
};
const readyPath: ToolboxPathStatus = {
  status: "ready",
  toolboxDir: "/t",
  binDir: "/t/bin",
  exportCommand: null,
  message: null,
};

function setup(overrides: Partial<ToolboxServices> = {}, device = true) {
  const auth = createModelState<Pick<AuthState, "organization" | "device">>({
    organization: { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "member" },
    device: device ? ({ id: "dev-1", organization_id: "org-1", platform: "macos" } as AuthState["device"]) : null,
  });
  const settings = createModelState({ toolboxPath: "~/.vornix/toolbox" });
  const sync = createSyncStatusStore();
  const services: ToolboxServices = {
    auth,
    settings,
    backend: () => "gateway",
    hub: { getManifest: vi.fn(async () => demoManifest as never) },
    versions: { list: vi.fn(async (): Promise<VersionRecord[]> => []) },
    inspectToolboxPath: vi.fn(async () => readyPath),
    toolboxHealth: vi.fn(async () => ({ toolboxDir: "/t", vornixToolbox: [], externalCli: [] })),
    syncManagedFiles: vi.fn(async () => {}),
    verifyAndRepair: vi.fn(async () => null),
    syncStatus: sync,
    appVersion: "0.1.10",
    ...overrides,
  };
  const model = createToolboxModel(services);
  return { model, services, settings, sync };
}

describe("toolbox model loading", () => {
  it("without a registered device nothing loads and both lines ask for registration", async () => {
    const { model, services } = setup({}, false);
    model.open();
    await settled();
    expect(model.getState()).toMatchObject({
      loading: false,
      manifestError: "Device registration is required before toolbox releases can be loaded.",
      readiness: {
        state: "unavailable",
        message: "Device registration is required before local command readiness can be checked.",
      },
      pathStatus: null,
    });
    expect(services.hub.getManifest).not.toHaveBeenCalled();
  });

  it.each([
    ["a plain failure keeps its message", new Error("inspect broke"), "inspect broke"],
    [
      "a failure before any answer names the Gateway URL",
      new TypeError("Failed to fetch"),
      "Local Gateway is not reachable at the configured URL.",
    ],
    ["a failure without a message falls back", new Error(""), "Local toolbox inspection is not reachable."],
  ])("the PATH inspection failing alone reads as unknown: %s", async (_case, failure, message) => {
    const { model } = setup({ inspectToolboxPath: () => Promise.reject(failure) });
    model.open();
    await settled();
    expect(model.getState()).toMatchObject({ localError: null, pathStatus: { status: "unknown", message } });
  });

  it("a records failure is the local error and leaves no path status", async () => {
    const { model } = setup({ versions: { list: () => Promise.reject(new Error("")) } });
    model.open();
    await settled();
    expect(model.getState()).toMatchObject({
      localError: "Couldn't load local toolbox state.",
      pathStatus: null,
      records: null,
    });
    expect(model.getState().commands).toHaveLength(1);
  });

  it.each([
    [
      "a backend other than the Gateway",
      { backend: () => "native" as const },
      {
        state: "unavailable",
        message: "Per-command readiness is available when this page is connected to a paired Local Gateway.",
      },
    ],
    [
      "a manifest failure",
      { hub: { getManifest: () => Promise.reject(new Error("hub down")) } },
      { state: "unavailable", message: "No managed command health contract is available in the current manifest." },
    ],
    [
      "a Gateway that cannot be reached",
      { toolboxHealth: () => Promise.reject(new TypeError("Failed to fetch")) },
      { state: "error", message: "Local Gateway is not reachable at the configured URL." },
    ],
    [
      "a Gateway error",
      { toolboxHealth: () => Promise.reject(new Error("UNAUTHORIZED: bad token")) },
      { state: "error", message: "UNAUTHORIZED: bad token" },
    ],
  ])("readiness with %s", async (_case, overrides, readiness) => {
    const { model } = setup(overrides as Partial<ToolboxServices>);
    model.open();
    await settled();
    expect(model.getState().readiness).toEqual(readiness);
    expect(model.getState().loading).toBe(false);
  });

  it("a new toolbox directory reloads with that directory", async () => {
    const { model, services, settings } = setup();
    model.open();
    await settled();
    settings.set({ toolboxPath: "/opt/toolbox" });
    await settled();
    expect(services.inspectToolboxPath).toHaveBeenLastCalledWith("/opt/toolbox");
    expect(services.hub.getManifest).toHaveBeenCalledTimes(2);
  });
});

describe("toolbox actions", () => {
  const repaired = (status: string, count: number) => async () => ({
    status,
    repaired: count,
    results: [],
    trigger: "deep" as const,
  });
  it.each([
    ["Refresh", "refresh", {}, "neutral", "Toolbox status refreshed.", undefined],
    ["Sync now", "sync", {}, "success", "Sync finished; local toolbox records refreshed.", undefined],
    ["Verify & Repair that did not run", "verify", {}, "warning", "Verify & Repair did not run.", undefined],
    [
      "Verify & Repair partly done",
      "verify",
      { verifyAndRepair: repaired("partial", 1) },
      "warning",
      "Verify & Repair completed with attention needed.",
      undefined,
    ],
    [
      "Verify & Repair with repairs",
      "verify",
      { verifyAndRepair: repaired("succeeded", 3) },
      "success",
      "Repaired {{count}} toolbox file(s).",
      { count: 3 },
    ],
    [
      "Verify & Repair with nothing to repair",
      "verify",
      { verifyAndRepair: repaired("unchanged", 0) },
      "success",
      "Toolbox files verified.",
      undefined,
    ],
    [
      "a throwing action",
      "sync",
      { syncManagedFiles: () => Promise.reject(new Error("")) },
      "danger",
      "Toolbox action failed.",
      undefined,
    ],
  ] as const)("%s reloads and reports", async (_case, action, overrides, tone, key, values) => {
    const { model, services } = setup(overrides as Partial<ToolboxServices>);
    model.open();
    await settled();
    await model.run(action);
    expect(model.getState().message).toEqual({ tone, text: values === undefined ? { key } : { key, values } });
    expect(model.getState().action).toBeNull();
    if (tone !== "danger") expect(services.hub.getManifest).toHaveBeenCalledTimes(2);
  });

  it("a sync that ends failed reports the sync's error as a warning", async () => {
    const { model, sync } = setup({ syncManagedFiles: async () => sync.markFailed("GATEWAY_UNREACHABLE: down") });
    model.open();
    await model.run("sync");
    expect(model.getState().message).toEqual({ tone: "warning", text: { key: "GATEWAY_UNREACHABLE: down" } });
  });
});

// ---------------------------------------------------------------------------
// Against a small Gateway on loopback

interface GatewayCall {
  path: string;
  authorization: string | undefined;
  body: unknown;
}

const readBody = async (request: IncomingMessage): Promise<string> => {
  let text = "";
  for await (const chunk of request) text += String(chunk);
  return text;
};

describe("toolbox readiness from a loopback Gateway", () => {
  let server: Server;
  let gatewayUrl = "";
  const calls: GatewayCall[] = [];

  beforeAll(async () => {
    server = createServer((request, response) => {
      void readBody(request).then((text) => {
        const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
        calls.push({ path, authorization: request.headers.authorization, body: text === "" ? null : JSON.parse(text) });
        if (request.method !== "POST" || path !== "/v1/toolbox/health") {
          response
            .writeHead(404, { "Content-Type": "application/json" })
            .end(JSON.stringify({ error: { code: "NOT_FOUND", message: "No route." } }));
          return;
        }
        const result = (slug: string, status: string, message: string, commandPath: string | null) => ({
          group: "vornix_toolbox",
          slug,
          command: slug.split(":")[1],
          commandPath,
          status,
          message,
          env: [],
          purpose: "",
          installHint: null,
          required: true,
        });
        const data = {
          toolboxDir: "/home/demo/.vornix/toolbox/",
          groups: {
            vornixToolbox: [
              result("vornix-toolbox-core:search", "ready", "search 0.1.0", "/home/demo/.vornix/toolbox/bin/search"),
              result(
                "vornix-toolbox-core:lint",
                "probe_failed",
                "Health check exited with status 2.",
                "/home/demo/.vornix/toolbox/bin/lint",
              ),
              result("vornix-toolbox-core:transcode", "missing", "No transcode build for linux-arm64.", null),
              result("vornix-toolbox-core:fetch", "ready", "fetch 2.0", "/usr/bin/fetch"),
            ],
            externalCli: [],
          },
        };
        response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ data }));
      });
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    gatewayUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });

  afterAll(() => new Promise<void>((done) => server.close(() => done())));

  it("sends one entry per named command and shows each answer: ready, failed check, missing build, stray PATH command, unsent", async () => {
    const gateway = createGatewayClient(() => ({ gatewayUrl, pairingToken: "pairing-token" }));
    const manifest = {
      workflows: [
        toolboxWorkflow({
          tools: [
            tool("search", { version_args: ["--version"] }),
            tool("lint", { health_args: ["--self-test"] }),
            tool("transcode", { pack: "media", supported_architectures: ["darwin-arm64"] }),
            tool("fetch"),
            tool("spaced", { entrypoint: "bin/my tool" }),
          ],
        }),
      ],
    } as unknown as ReleaseManifest;
    const { model } = setup({
      hub: { getManifest: async () => manifest as never },
      toolboxHealth: (request) => gateway.toolboxHealth(request),
    });
    model.open();
    await vi.waitFor(() => expect(model.getState().readiness.state).toBe("ready"));

    const health = calls.filter((call) => call.path === "/v1/toolbox/health");
    expect(health).toHaveLength(1);
    expect(health[0]?.authorization).toBe("Bearer pairing-token");
    const sent = health[0]?.body as {
      toolboxPath: string;
      requiredTools: { vornix_toolbox: { slug: string; command: string }[] };
    };
    expect(sent.toolboxPath).toBe("~/.vornix/toolbox");
    // The command whose entrypoint ends in "my tool" is not asked about.
    expect(sent.requiredTools.vornix_toolbox.map((entry) => [entry.slug, entry.command])).toEqual([
      ["vornix-toolbox-core:fetch", "fetch"],
      ["vornix-toolbox-core:lint", "lint"],
      ["vornix-toolbox-core:search", "search"],
      ["vornix-toolbox-core:transcode", "transcode"],
    ]);

    const { commands, readiness } = model.getState();
    expect(commands.map((command) => [command.slug, commandReadiness(command, readiness, t).label])).toEqual([
      ["fetch", "Missing"],
      ["lint", "Check failed"],
      ["search", "Ready"],
      ["spaced", "Status unavailable"],
      ["transcode", "Missing"],
    ]);
    const detail = (slug: string) =>
      commandReadiness(
        commands.find((command) => command.slug === slug)!,
        readiness,
        t,
      ).detail;
    expect(detail("fetch")).toBe(
      "Managed entrypoint is missing from /home/demo/.vornix/toolbox/bin. A same-named PATH command was ignored at /usr/bin/fetch.",
    );
    expect(detail("lint")).toBe("Health check exited with status 2. · Command: /home/demo/.vornix/toolbox/bin/lint");
    expect(detail("transcode")).toBe("No transcode build for linux-arm64.");
    expect(detail("spaced")).toBe("The Local Gateway did not return a result for this command.");
  });
});
