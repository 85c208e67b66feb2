// The demo hub's artifacts: the catalog's file texts (and any extra ones a test
// adds) served under "<API base>/artifacts/<logical path>" with an expiry and
// an HMAC signature in the query, like the signed download links of a real
// hub, and the demo download that stands in for the network download in the page.

import { digest, hexOf } from "../../lib/digest";
import { demoArtifactTexts } from "../catalog";
import { HubError, splitApiPath, type RouteContext } from "./http";

export const ARTIFACT_ROUTE = "/artifacts/";
/** How long a download URL of a manifest stays valid. */
export const DEFAULT_ARTIFACT_TTL_MS = 15 * 60 * 1000;
const DOWNLOAD_DELAY_MS = 120;
const MOCK_FILE_PREFIX = "mock://file/";

export interface DemoDownloadProgress {
  (received: number, total: number | null): void;
}

/** An error of the demo download, carrying the hub's code and status like the network download. */
export class DemoDownloadError extends Error {
  readonly code: string;
  readonly status: number | null;
  readonly details: unknown;

  constructor(code: string, status: number | null, message: string, details?: unknown) {
    super(message);
    this.name = "DemoDownloadError";
    this.code = code;
    this.status = status;
    this.details = details ?? null;
  }
}

function encodePath(logicalPath: string): string {
  return logicalPath.split("/").map(encodeURIComponent).join("/");
}

function toBytes(content: Uint8Array | string): Uint8Array {
  return typeof content === "string" ? new TextEncoder().encode(content) : content;
}

const STREAM_CHUNK_BYTES = 64 * 1024;

/** A body that hands the bytes over in chunks, as a download over the network arrives. */
function chunkedStream(bytes: Uint8Array): ReadableStream<Uint8Array> {
  let offset = 0;
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      if (offset >= bytes.length) {
        controller.close();
        return;
      }
      const end = Math.min(bytes.length, offset + STREAM_CHUNK_BYTES);
      controller.enqueue(bytes.slice(offset, end));
      offset = end;
    },
  });
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export interface ArtifactStoreOptions {
  now: () => number;
  artifactTtlMs: number;
  /** More downloadable files by logical path, served like the catalog's. */
  extraArtifacts?: Readonly<Record<string, Uint8Array | string>>;
  /** The hub's own request handling, through which signed URLs are downloaded. */
  handle: (request: Request) => Promise<Response>;
}

export interface ArtifactStore {
  artifactBytes(logicalPath: string): Uint8Array;
  digestOf(logicalPath: string): Promise<string>;
  /** A signed download URL below `apiBase` (an absolute URL ending in /api/v1); `expiresAt` in ms. */
  artifactUrl(apiBase: string, logicalPath: string, options?: { expiresAt?: number }): Promise<string>;
  /** Answers a GET of a signed artifact URL. */
  serveArtifact(context: RouteContext, logicalPath: string): Promise<Response>;
  download(url: string, onProgress?: DemoDownloadProgress): Promise<Uint8Array>;
  /** Serves new bytes for an artifact from now on; manifests carry their digest. */
  replaceArtifact(logicalPath: string, content: Uint8Array | string): void;
}

export function createArtifactStore(options: ArtifactStoreOptions): ArtifactStore {
  const { now, artifactTtlMs, handle } = options;
  const artifacts = new Map<string, Uint8Array>();
  for (const [path, content] of demoArtifactTexts()) artifacts.set(path, toBytes(content));
  for (const [path, content] of Object.entries(options.extraArtifacts ?? {})) artifacts.set(path, toBytes(content));
  const digests = new Map<string, Promise<string>>();
  const signingKey: Promise<CryptoKey> = crypto.subtle.importKey(
    "raw",
    crypto.getRandomValues(new Uint8Array(32)),
    { name: "HMAC", hash: "SHA-256" },
    false,
    ["sign", "verify"],
  );

  function artifactBytes(logicalPath: string): Uint8Array {
    const bytes = artifacts.get(logicalPath);
    if (bytes === undefined) throw new Error(`Unknown demo artifact ${logicalPath}.`);
    return bytes;
  }

  function digestOf(logicalPath: string): Promise<string> {
    let pending = digests.get(logicalPath);
    if (pending === undefined) {
      pending = digest(artifactBytes(logicalPath));
      digests.set(logicalPath, pending);
    }
    return pending;
  }

  function signedMessage(logicalPath: string, expires: string): Uint8Array {
    return new TextEncoder().encode(`${logicalPath}\n${expires}`);
  }

  async function sign(logicalPath: string, expires: string): Promise<string> {
    const mac = await crypto.subtle.sign("HMAC", await signingKey, signedMessage(logicalPath, expires) as BufferSource);
    return hexOf(mac);
  }

  async function artifactUrl(
    apiBase: string,
    logicalPath: string,
    urlOptions: { expiresAt?: number } = {},
  ): Promise<string> {
    const expires = String(Math.floor((urlOptions.expiresAt ?? now() + artifactTtlMs) / 1000));
    const signature = await sign(logicalPath, expires);
    const base = apiBase.replace(/\/+$/, "");
    return `${base}${ARTIFACT_ROUTE}${encodePath(logicalPath)}?expires=${expires}&signature=${signature}`;
  }

  async function serveArtifact({ url }: RouteContext, logicalPath: string): Promise<Response> {
    const expires = url.searchParams.get("expires");
    const signature = url.searchParams.get("signature");
    if (expires === null || signature === null || signature === "") {
      throw new HubError(403, "ARTIFACT_URL_SIGNATURE_REQUIRED", "Artifact download URL is not signed.");
    }
    const expected = await sign(logicalPath, expires);
    if (!/^\d+$/.test(expires) || signature.toLowerCase() !== expected) {
      throw new HubError(403, "ARTIFACT_URL_INVALID", "Artifact download URL signature is invalid.");
    }
    if (now() >= Number(expires) * 1000) {
      throw new HubError(403, "ARTIFACT_URL_EXPIRED", "Artifact download URL has expired.", {
        retryable: true,
        action: "refresh_manifest",
      });
    }
    const bytes = artifacts.get(logicalPath);
    if (bytes === undefined) throw new HubError(404, "ARTIFACT_NOT_FOUND", "Artifact not found.");
    return new Response(chunkedStream(bytes), {
      status: 200,
      headers: { "Content-Type": "application/octet-stream", "Content-Length": String(bytes.length) },
    });
  }

  async function download(url: string, onProgress?: DemoDownloadProgress): Promise<Uint8Array> {
    await delay(DOWNLOAD_DELAY_MS);
    let bytes: Uint8Array | undefined;
    if (url.startsWith(MOCK_FILE_PREFIX)) {
      bytes = artifacts.get(url.slice(MOCK_FILE_PREFIX.length));
    } else {
      let parsed: URL | undefined;
      try {
        parsed = new URL(url);
      } catch {
        parsed = undefined;
      }
      if (parsed !== undefined && splitApiPath(parsed.pathname).route.startsWith(ARTIFACT_ROUTE)) {
        const response = await handle(new Request(parsed));
        if (!response.ok) {
          const envelope = (await response.json().catch(() => null)) as {
            error?: { code?: string; message?: string; details?: unknown };
          } | null;
          throw new DemoDownloadError(
            envelope?.error?.code ?? "ARTIFACT_DOWNLOAD_FAILED",
            response.status,
            envelope?.error?.message ?? `Artifact download failed (${response.status}).`,
            envelope?.error?.details,
          );
        }
        bytes = new Uint8Array(await response.arrayBuffer());
      }
    }
    if (bytes === undefined) throw new DemoDownloadError("ARTIFACT_NOT_FOUND", null, `Mock download not found: ${url}`);
    onProgress?.(bytes.length, bytes.length);
    return bytes.slice();
  }

  function replaceArtifact(logicalPath: string, content: Uint8Array | string): void {
    artifacts.set(logicalPath, toBytes(content));
    digests.delete(logicalPath);
  }

  return { artifactBytes, digestOf, artifactUrl, serveArtifact, download, replaceArtifact };
}
