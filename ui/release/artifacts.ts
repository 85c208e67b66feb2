// Downloading released files from the manifest's URLs, with progress.
//
// Download URLs carry their own authorization (signed links), so the hub's
// bearer token is never sent with them. The downloader does not hash: each
// caller compares the bytes with its manifest digest and reports a mismatch in
// its own terms.

import { config } from "../config";
import { isErrorCode } from "../lib/errors";
import { member } from "../lib/json";

/** A failed artifact download; `retryable` means a fresh manifest can recover it. */
export class ArtifactDownloadError extends Error {
  readonly code: string;
  readonly status: number | null;
  readonly retryable: boolean;

  constructor(code: string, status: number | null, message: string, retryable = false) {
    super(message);
    this.name = "ArtifactDownloadError";
    this.code = code;
    this.status = status;
    this.retryable = retryable;
  }
}

export const NETWORK_ERROR_MESSAGE = "Artifact download could not reach the server.";
export const EXPIRED_MESSAGE =
  "Artifact download authorization expired. Refreshing the Workflow can recover this download.";
export const REJECTED_MESSAGE = "Artifact download authorization was rejected.";

/** Receives the bytes received so far and the expected total (null when unknown). */
export type DownloadProgress = (received: number, total: number | null) => void;

export type ArtifactFetch = (url: string, init: RequestInit) => Promise<Response>;

export interface ArtifactDownloaderOptions {
  /** The hub base URL; a bare path ("/api/v1") makes same-origin download URLs relative. */
  hubBaseUrl?: string;
  /** The page origin a bare-path hub base lives on. */
  pageOrigin?: string;
  fetch?: ArtifactFetch;
  /** When given (the demo switch is on), the demo hub serves every download. */
  demoDownload?: (url: string, onProgress?: DownloadProgress) => Promise<Uint8Array>;
}

export interface ArtifactDownloader {
  (url: string, onProgress?: DownloadProgress): Promise<Uint8Array>;
  /**
   * The URL itself when another HTTP client (the desktop host's) may download
   * it directly with the same outcome: an absolute http(s) link that this
   * downloader would fetch unchanged with the page's own fetch. Null for the
   * demo hub's links, links it sends relative to the page, and downloaders
   * with their own fetch. Wrapped downloaders leave it out.
   */
  directUrl?: (url: string) => string | null;
}

/** True for an expired download link that refreshing the manifest can replace. */
export function isRefreshable(error: unknown): boolean {
  return error instanceof ArtifactDownloadError && error.code === "ARTIFACT_URL_EXPIRED" && error.retryable;
}

function defaultPageOrigin(): string | undefined {
  return typeof window === "undefined" ? undefined : window.location.origin;
}

/** The URL to fetch: same-origin links below a bare-path hub base lose their origin. */
export function requestUrl(url: string, hubBaseUrl: string, pageOrigin: string | undefined): string {
  if (!hubBaseUrl.startsWith("/") || pageOrigin === undefined) return url;
  let parsed: URL;
  try {
    parsed = new URL(url, pageOrigin);
  } catch {
    return url;
  }
  const base = hubBaseUrl.replace(/\/+$/, "");
  const below = parsed.pathname === base || parsed.pathname.startsWith(`${base}/`);
  return parsed.origin === pageOrigin && below ? `${parsed.pathname}${parsed.search}` : url;
}

/** The error of a refused download, from its status and the hub's `error` member (code, details). */
export function refusedDownloadError(status: number, error: unknown): ArtifactDownloadError {
  const rawCode = member(error, "code");
  const code = isErrorCode(rawCode) ? rawCode : "ARTIFACT_DOWNLOAD_FAILED";
  const details = member(error, "details");
  const retryable =
    code === "ARTIFACT_URL_EXPIRED" &&
    member(details, "retryable") === true &&
    member(details, "action") === "refresh_manifest";
  let message: string;
  if (code === "ARTIFACT_URL_EXPIRED") message = EXPIRED_MESSAGE;
  else if (code === "ARTIFACT_URL_INVALID" || code === "ARTIFACT_URL_SIGNATURE_REQUIRED" || status === 403) {
    message = REJECTED_MESSAGE;
  } else message = `Artifact download failed (${status}).`;
  return new ArtifactDownloadError(code, status, message, retryable);
}

/** The error of a refused download from its status and response body (the hub's error envelope, if it is one). */
export function refusedDownloadErrorOfBody(status: number, body: string | null): ArtifactDownloadError {
  let envelope: unknown = null;
  try {
    envelope = body === null ? null : (JSON.parse(body) as unknown);
  } catch {
    envelope = null;
  }
  return refusedDownloadError(status, member(envelope, "error"));
}

/** A download that could not reach the server or lost the connection (after a response with `status`). */
export function networkDownloadError(status: number | null): ArtifactDownloadError {
  return new ArtifactDownloadError("NETWORK_ERROR", status, NETWORK_ERROR_MESSAGE);
}

async function downloadFailure(response: Response): Promise<ArtifactDownloadError> {
  let body: string | null = null;
  try {
    body = await response.text();
  } catch {
    body = null;
  }
  return refusedDownloadErrorOfBody(response.status, body);
}

/** Failures of the demo download keep their text, but answer as download errors do. */
function fromDemoFailure(error: unknown): unknown {
  if (error instanceof ArtifactDownloadError || !(error instanceof Error)) return error;
  const status = member(error, "status");
  const code = member(error, "code");
  if (typeof status === "number") return refusedDownloadError(status, { code, details: member(error, "details") });
  return new ArtifactDownloadError(isErrorCode(code) ? code : "ARTIFACT_DOWNLOAD_FAILED", null, error.message);
}

function expectedTotal(response: Response): number | null {
  const header = response.headers.get("Content-Length");
  if (header === null || header.trim() === "") return null;
  const value = Number(header);
  return Number.isFinite(value) && value >= 0 ? value : null;
}

function join(chunks: readonly Uint8Array[], length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return bytes;
}

async function readBody(response: Response, onProgress: DownloadProgress | undefined): Promise<Uint8Array> {
  const total = expectedTotal(response);
  const body = response.body;
  if (body === null || typeof body.getReader !== "function") {
    const bytes = new Uint8Array(await response.arrayBuffer());
    onProgress?.(bytes.length, total ?? bytes.length);
    return bytes;
  }
  const reader = body.getReader();
  const chunks: Uint8Array[] = [];
  let received = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (value === undefined || value.length === 0) continue;
      chunks.push(value);
      received += value.length;
      onProgress?.(received, total);
    }
  } finally {
    reader.releaseLock();
  }
  return join(chunks, received);
}

function isHttpUrl(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/** Builds the artifact download; the hub base defaults to the build's. */
export function createArtifactDownloader(options: ArtifactDownloaderOptions = {}): ArtifactDownloader {
  const hubBaseUrl = options.hubBaseUrl ?? config.hubBaseUrl;
  const { demoDownload } = options;
  const download: ArtifactDownloader = async (url, onProgress) => {
    if (demoDownload !== undefined) {
      try {
        return await demoDownload(url, onProgress);
      } catch (error) {
        throw fromDemoFailure(error);
      }
    }
    const fetchArtifact = options.fetch ?? ((input: string, init: RequestInit) => globalThis.fetch(input, init));
    const target = requestUrl(url, hubBaseUrl, options.pageOrigin ?? defaultPageOrigin());
    let response: Response;
    try {
      // No Authorization: download links carry their own.
      response = await fetchArtifact(target, { method: "GET" });
    } catch {
      throw networkDownloadError(null);
    }
    if (response.status < 200 || response.status > 299) throw await downloadFailure(response);
    try {
      return await readBody(response, onProgress);
    } catch {
      // A connection lost in the middle of the body is a network failure too.
      throw networkDownloadError(response.status);
    }
  };
  download.directUrl = (url) => {
    if (demoDownload !== undefined || options.fetch !== undefined || !isHttpUrl(url)) return null;
    return requestUrl(url, hubBaseUrl, options.pageOrigin ?? defaultPageOrigin()) === url ? url : null;
  };
  return download;
}
