// HTTP plumbing of the demo hub: answers in the hub's envelope (data with
// pagination, or an error with a code and a request id), the API base of a
// request path, route tables with ":param" segments, and request bodies.

export const API_BASE_PATH = "/api/v1";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

/** A failure answered as an error envelope. */
export class HubError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details?: Json,
  ) {
    super(message);
  }
}

const JSON_HEADERS = { "Content-Type": "application/json" };

export function randomBase36(length: number): string {
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  return Array.from(bytes, (byte) => (byte % 36).toString(36)).join("");
}

/** An error envelope response, as the hub answers failures. */
export function hubErrorResponse(status: number, code: string, message: string, details?: unknown): Response {
  const error: Record<string, unknown> = { code, message, request_id: `mock_${randomBase36(8)}` };
  if (details !== undefined) error.details = details;
  return new Response(JSON.stringify({ error }), { status, headers: JSON_HEADERS });
}

export function dataResponse(data: unknown, status = 200, pagination?: unknown): Response {
  const body = pagination === undefined ? { data } : { data, pagination };
  return new Response(JSON.stringify(body), { status, headers: JSON_HEADERS });
}

export const noContent = (): Response => new Response(null, { status: 204 });

/** Splits a URL path into the API base (through "/api/v1") and the route below it. */
export function splitApiPath(pathname: string): { base: string; route: string } {
  const index = pathname.indexOf(API_BASE_PATH);
  const after = index < 0 ? -1 : index + API_BASE_PATH.length;
  if (after < 0 || (after < pathname.length && pathname[after] !== "/")) return { base: "", route: pathname || "/" };
  return { base: pathname.slice(0, after), route: pathname.slice(after) || "/" };
}

/** Page number or page size from a query value: a number of at least 1, else the fallback. */
function pageNumber(value: string | null, fallback: number): number {
  const parsed = value === null || value.trim() === "" ? Number.NaN : Math.floor(Number(value));
  return Number.isFinite(parsed) ? Math.max(1, parsed) : Math.max(1, fallback);
}

export function paginated(items: readonly unknown[], query: URLSearchParams): Response {
  const page = pageNumber(query.get("page"), 1);
  const pageSize = pageNumber(query.get("page_size"), items.length);
  const start = (page - 1) * pageSize;
  return dataResponse(items.slice(start, start + pageSize), 200, { page, page_size: pageSize, total: items.length });
}

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

export interface RouteContext {
  method: string;
  url: URL;
  apiOrigin: string;
  params: string[];
  query: URLSearchParams;
  body: JsonObject;
}

export type RouteHandler = (context: RouteContext) => Promise<Response> | Response;

export interface Route {
  method: string;
  segments: string[];
  handler: RouteHandler;
}

/** A route table from [method, path, handler] entries; ":name" segments match any one segment. */
export function routeTable(entries: readonly (readonly [string, string, RouteHandler])[]): Route[] {
  return entries.map(([method, path, handler]) => ({ method, segments: path.split("/").slice(1), handler }));
}

export function matchRoute(route: Route, method: string, segments: string[]): string[] | undefined {
  if (route.method !== method || route.segments.length !== segments.length) return undefined;
  const params: string[] = [];
  for (let index = 0; index < segments.length; index += 1) {
    const pattern = route.segments[index] as string;
    const segment = segments[index] as string;
    if (pattern.startsWith(":")) {
      try {
        params.push(decodeURIComponent(segment));
      } catch {
        return undefined;
      }
    } else if (pattern !== segment) {
      return undefined;
    }
  }
  return params;
}

/** The JSON object of a request body; none for GET and HEAD, empty for an empty or non-object body. */
export async function readBody(request: Request): Promise<JsonObject> {
  if (request.method === "GET" || request.method === "HEAD") return {};
  const raw = await request.text();
  if (raw.trim() === "") return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    throw new HubError(400, "VALIDATION_ERROR", "Request body is not valid JSON.");
  }
  return isObject(parsed) ? parsed : {};
}
