// The hub's answer envelope: `data` and `pagination` on success, `error` with
// a code, message, details and request id on failure, whatever the status.

import { isJsonObject, textOf } from "../lib/json";
import { ApiError } from "./apiError";

export interface HubRawResponse {
  status: number;
  /** The parsed body; null when empty or not JSON. */
  json: unknown;
}

export interface Pagination {
  page: number;
  page_size: number;
  total: number;
}

export interface HubErrorBody {
  code?: string;
  message?: string;
  details?: unknown;
  request_id?: string;
}

export interface HubEnvelope<T = unknown> {
  data?: T;
  pagination?: Pagination;
  error?: HubErrorBody;
}

/** The `error` member of an answer (an empty one when it is not an object), or undefined. */
export function envelopeError(json: unknown): HubErrorBody | undefined {
  if (!isJsonObject(json) || !("error" in json)) return undefined;
  const error = json.error;
  return isJsonObject(error) ? (error as HubErrorBody) : {};
}

/** Data and pagination of a raw answer, or the `ApiError` it carries. */
export function unwrapEnvelope<T = unknown>(response: HubRawResponse): HubEnvelope<T> {
  const error = envelopeError(response.json);
  if (error !== undefined) {
    throw new ApiError(textOf(error.message) ?? "Request failed", {
      code: textOf(error.code) ?? "UNKNOWN",
      status: response.status,
      details: error.details,
      requestId: textOf(error.request_id),
    });
  }
  if (response.status >= 200 && response.status <= 299) {
    const json = isJsonObject(response.json) ? response.json : {};
    const envelope: HubEnvelope<T> = {};
    if ("data" in json) envelope.data = json.data as T;
    if (isJsonObject(json.pagination)) envelope.pagination = json.pagination as unknown as Pagination;
    return envelope;
  }
  throw new ApiError(`Request failed with status ${response.status}`, { code: "UNKNOWN", status: response.status });
}

/** The answer says the access token has expired. */
export function isExpiry(response: HubRawResponse): boolean {
  return response.status === 401 || envelopeError(response.json)?.code === "AUTH_EXPIRED";
}

const CREDENTIAL_REJECTED_CODES = new Set(["REFRESH_TOKEN_INVALID", "AUTH_EXPIRED"]);

/** A refresh answer that rejects the refresh token (as opposed to a hub that failed). */
export function rejectsCredential(response: HubRawResponse): boolean {
  const code = envelopeError(response.json)?.code;
  if (code !== undefined && CREDENTIAL_REJECTED_CODES.has(code)) return true;
  return response.status >= 400 && response.status <= 499 && response.status !== 429;
}
