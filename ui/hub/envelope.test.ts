import { describe, expect, it } from "vitest";
import { ApiError } from "./apiError";
import { unwrapEnvelope } from "./envelope";

describe("envelope rule", () => {
  it.each([
    [
      "2xx data and pagination",
      200,
      { data: [1], pagination: { page: 1, page_size: 100, total: 1 } },
      { data: [1], pagination: { page: 1, page_size: 100, total: 1 } },
    ],
    ["2xx without data", 204, null, {}],
  ])("returns %s", (_name, status, body, expected) => {
    expect(unwrapEnvelope({ status, json: body })).toEqual(expected);
  });

  it.each([
    [
      "an error member on a 200",
      200,
      { error: { code: "ORG_SUSPENDED", message: "suspended", details: { a: 1 }, request_id: "r1" } },
      { code: "ORG_SUSPENDED", message: "suspended", status: 200, details: { a: 1 }, requestId: "r1" },
    ],
    [
      "an error without code or message",
      409,
      { error: {} },
      { code: "UNKNOWN", message: "Request failed", status: 409 },
    ],
    [
      "a 500 with an empty body",
      500,
      null,
      { code: "UNKNOWN", message: "Request failed with status 500", status: 500 },
    ],
  ])("throws ApiError for %s", (_name, status, body, expected) => {
    let thrown: unknown;
    try {
      unwrapEnvelope({ status, json: body });
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(ApiError);
    expect(thrown).toMatchObject({ name: "ApiError", ...expected });
  });

  it.each([
    [{ code: "AUTH_EXPIRED", status: 200 }, true],
    [{ code: "X", status: 401 }, true],
    [{ code: "PERMISSION_DENIED", status: 403 }, false],
  ])("marks %j as expired: %s", (fields, expected) => {
    expect(new ApiError("m", fields).isAuthExpired).toBe(expected);
  });
});
