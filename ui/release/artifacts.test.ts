// @vitest-environment node
import { createServer, type IncomingHttpHeaders, type Server, type ServerResponse } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { closeServer, closedLoopbackOrigin, listenOnLoopback } from "../../tests/support/loopback";
import { createDemoHub } from "../demo/demoHub";
import { checkDigest, digest } from "../lib/digest";
import {
  ArtifactDownloadError,
  EXPIRED_MESSAGE,
  NETWORK_ERROR_MESSAGE,
  REJECTED_MESSAGE,
  createArtifactDownloader,
  isRefreshable,
  type ArtifactDownloaderOptions,
  requestUrl,
} from "./artifacts";

const payload = new Uint8Array(256 * 1024).map((_, i) => (i * 31) % 251);
const seen: IncomingHttpHeaders[] = [];

function envelope(res: ServerResponse, status: number, error: unknown): void {
  const body = JSON.stringify({ error: { request_id: "req_1", message: "server text", ...(error as object) } });
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
  res.end(body);
}

/** Writes the payload in several pieces, each after the previous one has been flushed. */
function streamPayload(res: ServerResponse, pieces: number): void {
  const size = Math.ceil(payload.length / pieces);
  let offset = 0;
  const next = (): void => {
    if (offset >= payload.length) {
      res.end();
      return;
    }
    const piece = payload.subarray(offset, offset + size);
    offset += size;
    res.write(piece, () => setImmediate(next));
  };
  next();
}

const routes: Record<string, (res: ServerResponse) => void> = {
  "/file/sized": (res) => {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": payload.length });
    streamPayload(res, 8);
  },
  "/file/chunked": (res) => {
    res.writeHead(200, { "Content-Type": "application/octet-stream" });
    streamPayload(res, 4);
  },
  "/file/empty": (res) => {
    res.writeHead(200, { "Content-Length": 0 });
    res.end();
  },
  "/file/cut": (res) => {
    res.writeHead(200, { "Content-Length": 1000 });
    res.write(payload.subarray(0, 10), () => res.destroy());
  },
  "/expired": (res) =>
    envelope(res, 403, { code: "ARTIFACT_URL_EXPIRED", details: { retryable: true, action: "refresh_manifest" } }),
  "/expired-no-action": (res) => envelope(res, 403, { code: "ARTIFACT_URL_EXPIRED", details: { retryable: true } }),
  "/expired-not-retryable": (res) =>
    envelope(res, 410, { code: "ARTIFACT_URL_EXPIRED", details: { retryable: "true", action: "refresh_manifest" } }),
  "/invalid": (res) => envelope(res, 400, { code: "ARTIFACT_URL_INVALID" }),
  "/signature": (res) => envelope(res, 401, { code: "ARTIFACT_URL_SIGNATURE_REQUIRED" }),
  "/forbidden-text": (res) => {
    res.writeHead(403, { "Content-Type": "text/plain" });
    res.end("Forbidden");
  },
  "/lower-code": (res) => envelope(res, 404, { code: "not_found" }),
  "/server-error": (res) => envelope(res, 503, { code: "STORAGE_UNAVAILABLE" }),
};

let server: Server;
let base = "";
let closedBase = "";

beforeAll(async () => {
  server = createServer((req, res) => {
    seen.push(req.headers);
    const route = routes[new URL(req.url ?? "/", "http://x").pathname];
    if (route === undefined) envelope(res, 404, { code: "UNKNOWN" });
    else route(res);
  });
  base = await listenOnLoopback(server);
  closedBase = await closedLoopbackOrigin();
});

afterAll(() => closeServer(server));

const download = createArtifactDownloader({ hubBaseUrl: "https://hub.example/api/v1" });

describe("streamed artifact download over loopback HTTP", () => {
  it("reads a body with Content-Length, reporting a rising total against the expected size", async () => {
    const reports: [number, number | null][] = [];
    const bytes = await download(`${base}/file/sized?sig=abc`, (received, total) => reports.push([received, total]));
    expect(Buffer.from(bytes).equals(Buffer.from(payload))).toBe(true);
    expect(reports.length).toBeGreaterThan(0);
    expect(reports.every(([, total]) => total === payload.length)).toBe(true);
    expect(reports.map(([received]) => received)).toEqual(
      [...reports.map(([received]) => received)].sort((a, b) => a - b),
    );
    expect(reports.at(-1)).toEqual([payload.length, payload.length]);
  });

  it("reads a chunked body whose total is unknown", async () => {
    const reports: [number, number | null][] = [];
    const bytes = await download(`${base}/file/chunked`, (received, total) => reports.push([received, total]));
    expect(Buffer.from(bytes).equals(Buffer.from(payload))).toBe(true);
    expect(reports.every(([, total]) => total === null)).toBe(true);
    expect(reports.at(-1)?.[0]).toBe(payload.length);
  });

  it("answers an empty file with no bytes", async () => {
    expect(await download(`${base}/file/empty`)).toEqual(new Uint8Array(0));
  });

  it("never sends an Authorization header with a download link", async () => {
    seen.length = 0;
    await download(`${base}/file/empty`);
    expect(seen).toHaveLength(1);
    expect(seen[0]?.authorization).toBeUndefined();
  });

  type Expected = { code: string; status: number | null; message: string; retryable: boolean; refreshable: boolean };
  const failures: [string, Expected][] = [
    [
      "/expired",
      { code: "ARTIFACT_URL_EXPIRED", status: 403, message: EXPIRED_MESSAGE, retryable: true, refreshable: true },
    ],
    [
      "/expired-no-action",
      { code: "ARTIFACT_URL_EXPIRED", status: 403, message: EXPIRED_MESSAGE, retryable: false, refreshable: false },
    ],
    [
      "/expired-not-retryable",
      { code: "ARTIFACT_URL_EXPIRED", status: 410, message: EXPIRED_MESSAGE, retryable: false, refreshable: false },
    ],
    [
      "/invalid",
      { code: "ARTIFACT_URL_INVALID", status: 400, message: REJECTED_MESSAGE, retryable: false, refreshable: false },
    ],
    [
      "/signature",
      {
        code: "ARTIFACT_URL_SIGNATURE_REQUIRED",
        status: 401,
        message: REJECTED_MESSAGE,
        retryable: false,
        refreshable: false,
      },
    ],
    [
      "/forbidden-text",
      {
        code: "ARTIFACT_DOWNLOAD_FAILED",
        status: 403,
        message: REJECTED_MESSAGE,
        retryable: false,
        refreshable: false,
      },
    ],
    [
      "/lower-code",
      {
        code: "ARTIFACT_DOWNLOAD_FAILED",
        status: 404,
        message: "Artifact download failed (404).",
        retryable: false,
        refreshable: false,
      },
    ],
    [
      "/server-error",
      {
        code: "STORAGE_UNAVAILABLE",
        status: 503,
        message: "Artifact download failed (503).",
        retryable: false,
        refreshable: false,
      },
    ],
    [
      "/file/cut",
      { code: "NETWORK_ERROR", status: 200, message: NETWORK_ERROR_MESSAGE, retryable: false, refreshable: false },
    ],
  ];
  it.each(failures)("a download of %s fails with its code and message", async (path, expected) => {
    const error = await download(`${base}${path}`).then(
      () => undefined,
      (reason: unknown) => reason,
    );
    expect(error).toBeInstanceOf(ArtifactDownloadError);
    const { code, status, message, retryable, name } = error as ArtifactDownloadError;
    expect({ code, status, message, retryable, refreshable: isRefreshable(error) }).toEqual(expected);
    expect(name).toBe("ArtifactDownloadError");
  });

  it("reports an unreachable server as a network error without status", async () => {
    await expect(download(`${closedBase}/file/sized`)).rejects.toMatchObject({
      name: "ArtifactDownloadError",
      code: "NETWORK_ERROR",
      status: null,
      message: NETWORK_ERROR_MESSAGE,
    });
  });

  it("lets the caller catch bytes that do not match the manifest digest", async () => {
    const bytes = await download(`${base}/file/sized`);
    const good = await digest(payload);
    expect(await checkDigest(bytes, good.toUpperCase())).toEqual({ matches: true, actual: good });
    const tampered = bytes.slice();
    tampered[100] = (tampered[100]! + 1) % 256;
    expect((await checkDigest(tampered, good)).matches).toBe(false);
  });
});

describe("download URL with a bare-path hub base", () => {
  const origin = "http://localhost:5173";
  const cases: [string, string, string][] = [
    ["/api/v1", `${origin}/api/v1/artifacts/a?sig=1`, "/api/v1/artifacts/a?sig=1"],
    ["/api/v1", `${origin}/api/v1`, "/api/v1"],
    ["/api/v1/", `${origin}/api/v1/x`, "/api/v1/x"],
    ["/api/v1", `${origin}/api/v10/x`, `${origin}/api/v10/x`],
    ["/api/v1", "https://cdn.example/api/v1/a", "https://cdn.example/api/v1/a"],
    ["https://hub.example/api/v1", "https://hub.example/api/v1/a", "https://hub.example/api/v1/a"],
  ];
  it.each(cases)("base %j keeps %j as %j", (hubBase, url, expected) => {
    expect(requestUrl(url, hubBase, origin)).toBe(expected);
  });
});

describe("links another HTTP client may download directly", () => {
  const origin = "http://localhost:5173";
  const cases: [string, ArtifactDownloaderOptions, string, string | null][] = [
    ["a signed https link", { hubBaseUrl: "https://hub.example/api/v1" }, "https://cdn.example/a?sig=1", "same"],
    ["an http link", { hubBaseUrl: "https://hub.example/api/v1" }, "http://127.0.0.1:9/a", "same"],
    ["a link below a bare-path base", { hubBaseUrl: "/api/v1", pageOrigin: origin }, `${origin}/api/v1/a`, null],
    [
      "a link elsewhere with a bare-path base",
      { hubBaseUrl: "/api/v1", pageOrigin: origin },
      "https://cdn.example/a",
      "same",
    ],
    ["a path without an origin", { hubBaseUrl: "/api/v1", pageOrigin: origin }, "/api/v1/a", null],
    ["another scheme", { hubBaseUrl: "https://hub.example/api/v1" }, "mock://file/a", null],
    ["the demo hub's link", { demoDownload: async () => new Uint8Array(0) }, "https://hub.example/a", null],
    ["a downloader with its own fetch", { fetch: (url, init) => fetch(url, init) }, "https://hub.example/a", null],
  ];
  it.each(cases)("%s", (_name, options, url, expected) => {
    expect(createArtifactDownloader(options).directUrl?.(url)).toBe(expected === "same" ? url : expected);
  });
});

describe("demo download", () => {
  it("serves catalog files and reports a missing one as a download error", async () => {
    const demo = createArtifactDownloader({ demoDownload: createDemoHub().download });
    const reports: [number, number | null][] = [];
    const bytes = await demo("mock://file/toolbox/bin/search", (received, total) => reports.push([received, total]));
    expect(new TextDecoder().decode(bytes)).toContain("Vornix toolbox search mock: ");
    expect(reports).toEqual([[bytes.length, bytes.length]]);
    await expect(demo("mock://file/nothing")).rejects.toMatchObject({
      name: "ArtifactDownloadError",
      status: null,
      message: "Mock download not found: mock://file/nothing",
    });
  });
});
