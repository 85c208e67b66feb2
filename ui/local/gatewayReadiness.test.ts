// @vitest-environment node
import { createServer, type Server } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { closeServer, closedLoopbackOrigin, listenOnLoopback } from "../../tests/support/loopback";
import { showText } from "../i18n/displayText";
import { createTranslator } from "../i18n/translator";
import { createGatewayClient } from "./gatewayClient";
import { checkGatewayReadiness, healthVerdict, type GatewayReadiness } from "./gatewayReadiness";

const ALL = [
  "fs",
  "version_store",
  "project_instances",
  "projects_root",
  "project_init_evidence",
  "project_init_manifest_guard",
  "sync",
  "system",
];

/** A loopback Gateway whose health answer and pairing verdict the test sets. */
let health: unknown = {};
let healthStatus = 200;
let pairing: { status: number; body: unknown } = { status: 200, body: { data: [] } };
let server: Server;
let url = "";
let closedUrl = "";

beforeAll(async () => {
  server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
    const [status, body] = path === "/v1/health" ? [healthStatus, health] : [pairing.status, pairing.body];
    response.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(body));
  });
  url = await listenOnLoopback(server);
  closedUrl = await closedLoopbackOrigin();
});

afterAll(() => closeServer(server));

const t = createTranslator("en");
const shown = (readiness: GatewayReadiness) => ({
  ok: readiness.ok,
  title: showText(readiness.title, t),
  detail: showText(readiness.detail, t),
  tone: readiness.tone,
  guide: readiness.showInstallGuide,
});

const check = (token: string, gatewayUrl = url) =>
  checkGatewayReadiness(
    createGatewayClient(() => ({ gatewayUrl, pairingToken: token })),
    token,
  );

describe("Gateway readiness over loopback HTTP", () => {
  const cases: [
    string,
    { health: unknown; healthStatus?: number; token: string; pairing?: typeof pairing },
    ReturnType<typeof shown>,
  ][] = [
    [
      "a healthy Gateway with every capability and an accepted token is ready",
      { health: { status: "ok", capabilities: ALL }, token: "tok" },
      { ok: true, title: "Gateway ready", detail: "Connected to a compatible Gateway.", tone: "success", guide: false },
    ],
    [
      "a Gateway without a capability list needs attention even when healthy",
      { health: { status: "ok" }, token: "tok" },
      {
        ok: false,
        title: "Gateway needs attention",
        detail: "Connected, but this Gateway did not report capability metadata.",
        tone: "warning",
        guide: false,
      },
    ],
    [
      "missing capabilities are named in order",
      {
        health: { status: "ok", capabilities: ["fs", "sync", "system", "version_store", "project_instances"] },
        token: "tok",
      },
      {
        ok: false,
        title: "Gateway needs attention",
        detail:
          "Connected, but missing required capabilities: Workflow projects root, Project verification evidence, Project manifest guard.",
        tone: "warning",
        guide: false,
      },
    ],
    [
      "a status other than ok is degraded",
      { health: { status: "degraded", capabilities: ALL }, token: "tok" },
      {
        ok: false,
        title: "Gateway degraded",
        detail: "Gateway responded, but reported degraded status.",
        tone: "warning",
        guide: false,
      },
    ],
    [
      "a blank token asks for pairing",
      { health: { status: "ok", capabilities: ALL }, token: "  " },
      {
        ok: false,
        title: "Gateway pairing needed",
        detail: "Save the pairing token printed by the Gateway installer.",
        tone: "warning",
        guide: true,
      },
    ],
    [
      "a token the Gateway refuses is rejected",
      {
        health: { status: "ok", capabilities: ALL },
        token: "wrong",
        pairing: { status: 401, body: { error: { code: "UNAUTHORIZED", message: "Invalid pairing token" } } },
      },
      {
        ok: false,
        title: "Gateway pairing rejected",
        detail: "Saved pairing token was not accepted. Re-enter the token printed by the installer.",
        tone: "warning",
        guide: true,
      },
    ],
    [
      "another pairing failure shows its text",
      {
        health: { status: "ok", capabilities: ALL },
        token: "tok",
        pairing: { status: 500, body: { error: { code: "INTERNAL", message: "disk full" } } },
      },
      {
        ok: false,
        title: "Gateway pairing check failed.",
        detail: "INTERNAL: disk full",
        tone: "warning",
        guide: true,
      },
    ],
    [
      "a failing health request is a connection problem",
      { health: { error: { message: "starting up" } }, healthStatus: 503, token: "tok" },
      { ok: false, title: "Gateway connection", detail: "starting up", tone: "warning", guide: true },
    ],
  ];
  it.each(cases)("%s", async (_name, setup, expected) => {
    health = setup.health;
    healthStatus = setup.healthStatus ?? 200;
    pairing = setup.pairing ?? { status: 200, body: { data: [] } };
    expect(shown(await check(setup.token))).toEqual(expected);
  });

  it("a Gateway that does not answer at all is not reachable at the configured URL", async () => {
    const readiness = await check("tok", closedUrl);
    expect(shown(readiness)).toEqual({
      ok: false,
      title: "Gateway connection",
      detail: "Local Gateway is not reachable at the configured URL.",
      tone: "warning",
      guide: true,
    });
    expect(readiness).toMatchObject({ target: null, version: null, capabilities: [] });
  });

  it("pairing problems keep the health diagnostics", async () => {
    health = { status: "ok", hostname: "ana-mbp", platform: "darwin", version: "1.4.0", capabilities: ["fs"] };
    healthStatus = 200;
    const readiness = await check("");
    expect(readiness).toMatchObject({ target: "ana-mbp · macOS", version: "Gateway 1.4.0" });
    expect(
      readiness.capabilities.filter((capability) => capability.present).map((capability) => capability.label),
    ).toEqual(["Filesystem"]);
    expect(readiness.capabilities).toHaveLength(8);
  });
});

describe("Gateway target", () => {
  const cases: [Record<string, string>, string | null][] = [
    [{ hostname: "box", platform: "macos" }, "box · macOS"],
    [{ platform: "win32" }, "Windows"],
    [{ hostname: "box", platform: "linux" }, "box · Linux"],
    [{ hostname: "box", platform: "freebsd" }, "box · freebsd"],
    [{}, null],
  ];
  it.each(cases)("%j → %j", (fields, expected) => {
    expect(healthVerdict({ status: "ok", ...fields }).target).toBe(expected);
  });
});
