// @vitest-environment node
import { request as httpRequest } from "node:http";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { config } from "../../ui/config";
import { APP_ORIGIN, startHubServer, type HubServer } from "./hubServer";

let server: HubServer;

beforeEach(async () => {
  server = await startHubServer({
    port: 0,
    hub: { extraArtifacts: { "payload/big.bin": new Uint8Array(300_000).fill(7) } },
  });
});

afterEach(async () => {
  await server.close();
});

interface RawAnswer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  chunks: Buffer[];
}

/** One request with node's own client, so the exact headers and chunks on the wire are visible. */
function raw(
  url: string,
  options: { method?: string; headers?: Record<string, string>; body?: string } = {},
): Promise<RawAnswer> {
  return new Promise((resolve, reject) => {
    const outgoing = httpRequest(url, { method: options.method ?? "GET", headers: options.headers }, (incoming) => {
      const chunks: Buffer[] = [];
      incoming.on("data", (chunk: Buffer) => chunks.push(chunk));
      incoming.on("end", () => resolve({ status: incoming.statusCode ?? 0, headers: incoming.headers, chunks }));
      incoming.on("error", reject);
    });
    outgoing.on("error", reject);
    outgoing.end(options.body);
  });
}

const json = (answer: RawAnswer): any => JSON.parse(Buffer.concat(answer.chunks).toString("utf8"));

describe("loopback hub server", () => {
  it("listens on 127.0.0.1 with the API below /api/v1", () => {
    expect(server.baseUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/api\/v1$/);
    expect(server.baseUrl.startsWith(server.origin)).toBe(true);
  });

  const preflights: Array<{ origin: string; allowed: boolean }> = [
    { origin: APP_ORIGIN, allowed: true },
    { origin: "https://elsewhere.example", allowed: false },
  ];

  it.each(preflights)("answers a preflight from $origin with CORS headers: $allowed", async ({ origin, allowed }) => {
    const answer = await raw(`${server.baseUrl}/workflows`, {
      method: "OPTIONS",
      headers: {
        Origin: origin,
        "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "authorization,x-request-id",
      },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers["access-control-allow-origin"]).toBe(allowed ? APP_ORIGIN : undefined);
    expect(String(answer.headers["access-control-allow-headers"])).toMatch(/Authorization.*X-Request-ID/);
  });

  it("signs in over HTTP with CORS headers for the app's origin", async () => {
    const answer = await raw(`${server.baseUrl}/auth/login`, {
      method: "POST",
      headers: { Origin: APP_ORIGIN, "Content-Type": "application/json" },
      body: JSON.stringify({ email: config.demoEmail, password: config.demoPassword }),
    });
    expect(answer.status).toBe(200);
    expect(answer.headers["access-control-allow-origin"]).toBe(APP_ORIGIN);
    expect(Number(answer.headers["content-length"])).toBe(Buffer.concat(answer.chunks).length);
    expect(json(answer).data.user.email).toBe(config.demoEmail);
  });

  it("answers the wrong password with the invalid-credentials envelope", async () => {
    const response = await fetch(`${server.baseUrl}/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: config.demoEmail, password: "wrongpass000" }),
    });
    expect(response.status).toBe(401);
    expect((await response.json()).error).toMatchObject({
      code: "INVALID_CREDENTIALS",
      message: "Incorrect email or password.",
    });
  });

  it("answers 404 envelopes outside the API", async () => {
    const answer = await raw(`${server.origin}/elsewhere`);
    expect(answer.status).toBe(404);
    expect(json(answer).error.code).toBe("UNKNOWN");
  });

  it("hands out manifest URLs on this server whose downloads match their digests", async () => {
    const manifest = await fetch(`${server.baseUrl}/manifests?device_id=d1`, {
      headers: { Authorization: "Bearer acc_1" },
    });
    const { data } = await manifest.json();
    const file = data.workflows[0].files[0];
    expect(file.download_url.startsWith(`${server.baseUrl}/artifacts/`)).toBe(true);
    const download = await raw(file.download_url, { headers: { Origin: APP_ORIGIN } });
    expect(download.status).toBe(200);
    expect(download.headers["access-control-allow-origin"]).toBe(APP_ORIGIN);
    expect(Number(download.headers["content-length"])).toBe(file.size_bytes);
    const digest = Buffer.from(await crypto.subtle.digest("SHA-256", Buffer.concat(download.chunks))).toString("hex");
    expect(digest).toBe(file.sha256);
  });

  it("notes the API requests it answers with their JSON bodies, without the artifact downloads", async () => {
    await fetch(`${server.baseUrl}/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: config.demoEmail, password: "wrongpass000" }),
    });
    await raw(await server.artifactUrl("payload/big.bin"));
    expect(server.received).toEqual([
      { method: "POST", path: "/auth/login", body: { email: config.demoEmail, password: "wrongpass000" } },
    ]);
  });

  it("serves other bytes for a replaced artifact until the replacement is dropped", async () => {
    const url = await server.artifactUrl("payload/big.bin");
    server.serveInstead("payload/big.bin", new TextEncoder().encode("tampered"));
    expect(Buffer.concat((await raw(url)).chunks).toString()).toBe("tampered");
    server.serveInstead("payload/big.bin", null);
    expect(Buffer.concat((await raw(url)).chunks).length).toBe(300_000);
  });

  it("streams a large artifact in several chunks after its Content-Length", async () => {
    const answer = await raw(await server.artifactUrl("payload/big.bin"));
    expect(answer.status).toBe(200);
    expect(answer.headers["content-length"]).toBe("300000");
    expect(answer.headers["transfer-encoding"]).toBeUndefined();
    expect(answer.chunks.length).toBeGreaterThan(1);
    expect(Buffer.concat(answer.chunks).equals(Buffer.alloc(300_000, 7))).toBe(true);
  });

  const refused: Array<{ name: string; url: () => Promise<string>; code: string }> = [
    {
      name: "an expired URL",
      url: () => server.artifactUrl("payload/big.bin", { expiresAt: Date.now() - 1000 }),
      code: "ARTIFACT_URL_EXPIRED",
    },
    {
      name: "a URL with a wrong signature",
      url: async () => (await server.artifactUrl("payload/big.bin")).replace(/signature=[0-9a-f]+/, "signature=00"),
      code: "ARTIFACT_URL_INVALID",
    },
    {
      name: "an unsigned URL",
      url: async () => `${server.baseUrl}/artifacts/payload/big.bin`,
      code: "ARTIFACT_URL_SIGNATURE_REQUIRED",
    },
  ];

  it.each(refused)("answers $name with a 403 envelope", async ({ url, code }) => {
    const answer = await raw(await url(), { headers: { Origin: APP_ORIGIN } });
    expect(answer.status).toBe(403);
    expect(answer.headers["access-control-allow-origin"]).toBe(APP_ORIGIN);
    expect(json(answer).error.code).toBe(code);
  });
});
