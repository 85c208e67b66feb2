// One request to the local Gateway, a separate companion service that serves
// the same local operations over HTTP on the loopback interface.
//
// Every request is refused locally, before any traffic, when the configured
// base URL is not a loopback address or (except for the health check) when no
// pairing token is set. Answers may be wrapped in `data`; errors come as
// `error.code` and `error.message` and surface as "CODE: message".

import { hasMember, member } from "../lib/json";
import { checkGatewayUrl } from "./gatewayUrl";

export const HEALTH_PATH = "/v1/health";
export const PAIRING_TOKEN_MISSING_MESSAGE = "Gateway pairing token is not configured.";

/** A failed Gateway call; the message is "CODE: message" when the Gateway named a code. */
export class GatewayError extends Error {
  readonly code: string | null;
  readonly status: number | null;

  constructor(message: string, code: string | null = null, status: number | null = null) {
    super(message);
    this.name = "GatewayError";
    this.code = code;
    this.status = status;
  }
}

export interface GatewayConnection {
  /** The `gatewayUrl` setting as stored. */
  gatewayUrl: string;
  pairingToken: string;
}

export type GatewayFetch = (url: string, init: RequestInit) => Promise<Response>;

export type GatewayQuery = Readonly<Record<string, string | null | undefined>>;

export interface GatewayRequest {
  method?: "GET" | "POST" | "PUT" | "DELETE";
  path: string;
  query?: GatewayQuery;
  body?: unknown;
}

/** Sends one Gateway request and unwraps its answer. */
export async function gatewayRequest(
  connection: GatewayConnection,
  request: GatewayRequest,
  fetchFn: GatewayFetch,
): Promise<unknown> {
  const isHealth = request.path === HEALTH_PATH;
  const token = connection.pairingToken.trim();
  if (!isHealth && token === "") throw new GatewayError(PAIRING_TOKEN_MISSING_MESSAGE);
  const check = checkGatewayUrl(connection.gatewayUrl);
  if (!check.ok) throw new GatewayError(`Unsafe Gateway URL: ${check.message}`);

  const url = new URL(`${check.base}${request.path}`);
  for (const [key, value] of Object.entries(request.query ?? {})) {
    if (value !== undefined && value !== null) url.searchParams.append(key, value);
  }
  const hasBody = request.body !== undefined;
  const headers: Record<string, string> = { Accept: "application/json" };
  if (hasBody) headers["Content-Type"] = "application/json";
  if (!isHealth) headers.Authorization = `Bearer ${token}`;
  const method = request.method ?? (hasBody ? "POST" : "GET");
  const init: RequestInit = { method, headers };
  if (hasBody) init.body = JSON.stringify(request.body);

  const response = await fetchFn(url.toString(), init);
  const text = await response.text();
  let answer: unknown = null;
  if (text !== "") {
    try {
      answer = JSON.parse(text) as unknown;
    } catch {
      answer = text;
    }
  }
  if (response.status < 200 || response.status > 299) {
    const error = member(answer, "error");
    const rawMessage = member(error, "message");
    const rawCode = member(error, "code");
    const message =
      typeof rawMessage === "string" && rawMessage !== ""
        ? rawMessage
        : `Gateway request failed with status ${response.status}`;
    const code = typeof rawCode === "string" && rawCode !== "" ? rawCode : null;
    throw new GatewayError(code === null ? message : `${code}: ${message}`, code, response.status);
  }
  return hasMember(answer, "data") ? member(answer, "data") : answer;
}
