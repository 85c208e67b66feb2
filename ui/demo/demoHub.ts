// The demo hub: answers the hub's REST API from the demo catalog and a little
// in-memory state, so the whole interface runs without a hub. One routing
// function takes a standard Request and gives a standard Response; the page
// calls it through the demo transport, and tests serve it as a real HTTP hub
// on 127.0.0.1 (tests/support/hubServer.ts).
//
// Paths are read relative to the API base: everything up to and including
// "/api/v1" in the request URL is the base, the rest is the route. The routes
// live in ./hub/ by what they answer: accounts and devices, workflows, the
// manifest, artifacts (signed download links, served from the request's own
// origin so that they work in the page and over HTTP alike) and sync runs;
// ./hub/http.ts is the envelope and routing plumbing they share.

import { config } from "../config";
import { messageOf } from "../lib/errors";
import { pageStorage, type KeyValueStorage } from "../lib/storage";
import { createAccounts } from "./hub/accounts";
import {
  ARTIFACT_ROUTE,
  createArtifactStore,
  DEFAULT_ARTIFACT_TTL_MS,
  type DemoDownloadProgress,
} from "./hub/artifacts";
import {
  HubError,
  hubErrorResponse,
  matchRoute,
  noContent,
  readBody,
  routeTable,
  splitApiPath,
  type Route,
  type RouteContext,
} from "./hub/http";
import { createManifestRoute } from "./hub/manifest";
import { createSyncRunRoutes } from "./hub/syncRuns";
import { createWorkflows } from "./hub/workflows";

export interface DemoHubOptions {
  /** Where workflow switches persist; the page's localStorage (or memory) by default. */
  storage?: KeyValueStorage;
  /** Clock in milliseconds since the epoch. */
  now?: () => number;
  demoEmail?: string;
  demoPassword?: string;
  artifactTtlMs?: number;
  /** More downloadable files by logical path, served like the catalog's (e.g. large test payloads). */
  extraArtifacts?: Readonly<Record<string, Uint8Array | string>>;
  /** Sent as `min_app_version` with every sign-in and every manifest (none by default). */
  minAppVersion?: string;
}

export interface DemoHub {
  /** Answers one hub request. Never throws: failures are error envelopes. */
  handle(request: Request): Promise<Response>;
  /** A signed download URL below `apiBase` (an absolute URL ending in /api/v1); `expiresAt` in ms. */
  artifactUrl(apiBase: string, logicalPath: string, options?: { expiresAt?: number }): Promise<string>;
  /** The demo download that stands in for the network download in the page. */
  download(url: string, onProgress?: DemoDownloadProgress): Promise<Uint8Array>;
  /** Publishes a new release of a workflow: its version and release id, and new texts for some of its files. */
  publishRelease(slug: string, release: PublishedRelease): void;
}

export interface PublishedRelease {
  version: string;
  releaseId: string;
  /** New contents by logical path (release files or project seed files). */
  files?: Readonly<Record<string, string>>;
}

/** Routes reachable without a bearer token: sign-in, and the app update endpoint. */
function isPublic(segments: string[]): boolean {
  return segments[0] === "auth" || (segments[0] === "app" && segments[1] === "update");
}

export function createDemoHub(options: DemoHubOptions = {}): DemoHub {
  const storage = options.storage ?? pageStorage();
  const now = options.now ?? (() => Date.now());
  const isoNow = (): string => new Date(now()).toISOString();

  const artifacts = createArtifactStore({
    now,
    artifactTtlMs: options.artifactTtlMs ?? DEFAULT_ARTIFACT_TTL_MS,
    ...(options.extraArtifacts === undefined ? {} : { extraArtifacts: options.extraArtifacts }),
    handle: (request) => handle(request),
  });
  const accounts = createAccounts({
    demoEmail: options.demoEmail ?? config.demoEmail,
    demoPassword: options.demoPassword ?? config.demoPassword,
    isoNow,
    ...(options.minAppVersion === undefined ? {} : { minAppVersion: options.minAppVersion }),
  });
  const workflows = createWorkflows(storage);
  const published = new Map<string, PublishedRelease>();

  const routes: Route[] = [
    ...accounts.routes,
    ...workflows.routes,
    ...routeTable([
      [
        "GET",
        "/manifests",
        createManifestRoute({
          workflows,
          artifacts,
          isoNow,
          releaseOf: (workflow) => published.get(workflow.slug) ?? workflow,
          ...(options.minAppVersion === undefined ? {} : { minAppVersion: options.minAppVersion }),
        }),
      ],
    ]),
    ...createSyncRunRoutes({ isoNow, deviceById: accounts.deviceById }),
    // The app update endpoint: the demo never offers an update.
    ...routeTable([["GET", "/app/update/:target/:arch/:version", noContent]]),
  ];

  async function route(request: Request): Promise<Response> {
    const method = request.method.toUpperCase();
    const url = new URL(request.url);
    const { base, route: path } = splitApiPath(url.pathname);
    const apiOrigin = `${url.origin === "null" ? `${url.protocol}//${url.host}` : url.origin}${base}`;
    const context: RouteContext = { method, url, apiOrigin, params: [], query: url.searchParams, body: {} };

    if (method === "GET" && path.startsWith(ARTIFACT_ROUTE)) {
      let logicalPath: string;
      try {
        logicalPath = decodeURIComponent(path.slice(ARTIFACT_ROUTE.length));
      } catch {
        throw new HubError(403, "ARTIFACT_URL_INVALID", "Artifact download URL signature is invalid.");
      }
      return artifacts.serveArtifact(context, logicalPath);
    }

    const segments = path.split("/").slice(1);
    if (!isPublic(segments)) {
      const authorization = request.headers.get("Authorization") ?? "";
      if (!authorization.startsWith("Bearer ") || authorization.length <= 7) {
        throw new HubError(401, "AUTH_EXPIRED", "Access token expired.");
      }
    }
    for (const candidate of routes) {
      const params = matchRoute(candidate, method, segments);
      if (params === undefined) continue;
      return candidate.handler({ ...context, params, body: await readBody(request) });
    }
    throw new HubError(404, "UNKNOWN", `No mock handler for ${method} ${path}`);
  }

  async function handle(request: Request): Promise<Response> {
    try {
      return await route(request);
    } catch (error) {
      if (error instanceof HubError) return hubErrorResponse(error.status, error.code, error.message, error.details);
      return hubErrorResponse(500, "UNKNOWN", `Demo hub failure: ${messageOf(error)}`);
    }
  }

  function publishRelease(slug: string, release: PublishedRelease): void {
    for (const [logicalPath, content] of Object.entries(release.files ?? {})) {
      artifacts.replaceArtifact(logicalPath, content);
    }
    published.set(slug, release);
  }

  return { handle, artifactUrl: artifacts.artifactUrl, download: artifacts.download, publishRelease };
}
