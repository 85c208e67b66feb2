// A real HTTP hub on 127.0.0.1 for tests: the demo hub's routing served over
// node:http. The JSON API lives under /api/v1 and answers the app's origin
// with CORS headers; artifact downloads stream their bodies with a
// Content-Length, and expired or rejected download URLs answer 403 envelopes.

import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

import { createDemoHub, type DemoHub, type DemoHubOptions } from "../../ui/demo/demoHub";
import { ARTIFACT_ROUTE } from "../../ui/demo/hub/artifacts";
import { API_BASE_PATH, hubErrorResponse } from "../../ui/demo/hub/http";

export const APP_ORIGIN = "app://localhost";

export interface HubServerOptions {
  /** Port to listen on; 0 (the default) picks a free one. */
  port?: number;
  /** Origins answered with CORS headers; the app's origin by default. */
  allowedOrigins?: readonly string[];
  /** Options of the demo hub behind the server (clock, storage, extra artifacts, ...). */
  hub?: DemoHubOptions;
  /** Rewrites the hub's answer to an API request (artifact downloads left out), e.g. a larger manifest. */
  rewrite?: (path: string, response: Response) => Promise<Response>;
}

export interface HubServer {
  /** The hub base URL, "http://127.0.0.1:PORT/api/v1". */
  baseUrl: string;
  /** "http://127.0.0.1:PORT". */
  origin: string;
  /** The demo hub answering the requests (shared state with the server). */
  hub: DemoHub;
  /** A signed download URL on this server; `expiresAt` in ms (a past time gives an expired URL). */
  artifactUrl(logicalPath: string, options?: { expiresAt?: number }): Promise<string>;
  /** Every API request received, in order, with its JSON body (artifact downloads and preflights left out). */
  readonly received: ReceivedRequest[];
  /** Serves these bytes for an artifact from now on (the manifest keeps its digest); null serves the real ones again. */
  serveInstead(logicalPath: string, bytes: Uint8Array | null): void;
  close(): Promise<void>;
}

export interface ReceivedRequest {
  method: string;
  /** The route below /api/v1, without the query. */
  path: string;
  body: unknown;
}

const CORS_ALLOW_HEADERS = "Authorization, Content-Type, Accept, X-Request-ID";
const CORS_ALLOW_METHODS = "GET, POST, PUT, PATCH, DELETE, OPTIONS";

function corsHeaders(origin: string | undefined, allowed: readonly string[]): Record<string, string> {
  if (origin === undefined || !allowed.includes(origin)) return {};
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Expose-Headers": "Content-Length, X-Request-ID",
    Vary: "Origin",
  };
}

async function readRequestBody(incoming: IncomingMessage): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of incoming) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks);
}

async function toRequest(incoming: IncomingMessage, origin: string): Promise<Request> {
  const method = (incoming.method ?? "GET").toUpperCase();
  const headers = new Headers();
  for (const [name, value] of Object.entries(incoming.headers)) {
    if (value === undefined) continue;
    for (const item of Array.isArray(value) ? value : [value]) headers.append(name, item);
  }
  const host = incoming.headers.host ?? new URL(origin).host;
  const body = method === "GET" || method === "HEAD" ? undefined : await readRequestBody(incoming);
  return new Request(`http://${host}${incoming.url ?? "/"}`, {
    method,
    headers,
    body: body === undefined || body.length === 0 ? undefined : new Uint8Array(body),
  });
}

/** Waits until the socket can take more, or has closed. */
function drained(outgoing: ServerResponse): Promise<void> {
  return new Promise((resolve) => {
    const done = (): void => {
      outgoing.off("drain", done);
      outgoing.off("close", done);
      resolve();
    };
    outgoing.on("drain", done);
    outgoing.on("close", done);
  });
}

async function sendResponse(
  response: Response,
  outgoing: ServerResponse,
  extraHeaders: Record<string, string>,
): Promise<void> {
  const headers: Record<string, string> = { ...extraHeaders };
  response.headers.forEach((value, name) => {
    headers[name] = value;
  });
  if (response.body === null) {
    outgoing.writeHead(response.status, headers);
    outgoing.end();
    return;
  }
  // JSON answers are small: send them whole with their length. Artifacts carry
  // their own Content-Length and are streamed chunk by chunk.
  if (headers["content-length"] === undefined) {
    const bytes = new Uint8Array(await response.arrayBuffer());
    headers["content-length"] = String(bytes.length);
    outgoing.writeHead(response.status, headers);
    outgoing.end(bytes);
    return;
  }
  outgoing.writeHead(response.status, headers);
  const reader = response.body.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (outgoing.destroyed) return;
      if (!outgoing.write(value)) await drained(outgoing);
    }
  } finally {
    reader.releaseLock();
  }
  outgoing.end();
}

/** Starts the loopback hub; `close()` stops it. */
export async function startHubServer(options: HubServerOptions = {}): Promise<HubServer> {
  const hub = createDemoHub(options.hub);
  const allowed = options.allowedOrigins ?? [APP_ORIGIN];
  let origin = "";
  const received: ReceivedRequest[] = [];
  const replacements = new Map<string, Uint8Array>();
  const artifactPrefix = `${API_BASE_PATH}${ARTIFACT_ROUTE}`;

  /** Notes the request, and swaps the body of a replaced artifact. */
  async function answer(request: Request, path: string): Promise<Response> {
    if (path.startsWith(artifactPrefix)) {
      const response = await hub.handle(request);
      const logicalPath = path.slice(artifactPrefix.length).split("/").map(decodeURIComponent).join("/");
      const bytes = replacements.get(logicalPath);
      if (!response.ok || bytes === undefined) return response;
      return new Response(bytes as BodyInit, {
        status: 200,
        headers: { "Content-Type": "application/octet-stream", "Content-Length": String(bytes.length) },
      });
    }
    const text = await request.clone().text();
    let body: unknown = null;
    try {
      body = text === "" ? null : JSON.parse(text);
    } catch {
      body = text;
    }
    received.push({ method: request.method, path: path.slice(API_BASE_PATH.length), body });
    const response = await hub.handle(request);
    return options.rewrite === undefined ? response : options.rewrite(path.slice(API_BASE_PATH.length), response);
  }

  const server = createServer((incoming, outgoing) => {
    const cors = corsHeaders(incoming.headers.origin, allowed);
    const path = (incoming.url ?? "/").split("?")[0] ?? "/";
    const underApi = path === API_BASE_PATH || path.startsWith(`${API_BASE_PATH}/`);
    void (async () => {
      if (incoming.method === "OPTIONS") {
        outgoing.writeHead(204, {
          ...cors,
          "Access-Control-Allow-Methods": CORS_ALLOW_METHODS,
          "Access-Control-Allow-Headers": CORS_ALLOW_HEADERS,
          "Access-Control-Max-Age": "600",
        });
        outgoing.end();
        return;
      }
      const response = underApi
        ? await answer(await toRequest(incoming, origin), path)
        : hubErrorResponse(404, "UNKNOWN", `No mock handler for ${incoming.method ?? "GET"} ${path}`);
      await sendResponse(response, outgoing, cors);
    })().catch((error: unknown) => {
      if (!outgoing.headersSent) {
        outgoing.writeHead(500, { ...cors, "Content-Type": "application/json" });
        const message = error instanceof Error ? error.message : String(error);
        outgoing.end(JSON.stringify({ error: { code: "UNKNOWN", message, request_id: "mock_server" } }));
      } else {
        outgoing.destroy();
      }
    });
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, "127.0.0.1", () => {
      server.off("error", reject);
      resolve();
    });
  });
  const { port } = server.address() as AddressInfo;
  origin = `http://127.0.0.1:${port}`;
  const baseUrl = `${origin}${API_BASE_PATH}`;

  return {
    baseUrl,
    origin,
    hub,
    artifactUrl: (logicalPath, urlOptions) => hub.artifactUrl(baseUrl, logicalPath, urlOptions),
    received,
    serveInstead(logicalPath, bytes) {
      if (bytes === null) replacements.delete(logicalPath);
      else replacements.set(logicalPath, bytes);
    },
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.close((error) => (error ? reject(error) : resolve()));
        server.closeAllConnections();
      }),
  };
}
