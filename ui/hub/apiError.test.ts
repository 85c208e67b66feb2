import { describe, expect, it } from "vitest";
import { ApiError, signInMessage } from "./apiError";

describe("texts", () => {
  it.each([
    [
      "INVALID_CREDENTIALS",
      new ApiError("x", { code: "INVALID_CREDENTIALS", status: 401 }),
      "Incorrect email or password.",
    ],
    [
      "USER_DISABLED",
      new ApiError("x", { code: "USER_DISABLED", status: 403 }),
      "This account is disabled. Contact your administrator.",
    ],
    [
      "NO_ACTIVE_ORGANIZATION",
      new ApiError("x", { code: "NO_ACTIVE_ORGANIZATION", status: 403 }),
      "Your account has no active organization.",
    ],
    [
      "NETWORK_ERROR",
      new ApiError("x", { code: "NETWORK_ERROR", status: 0 }),
      "Can't reach the server. Check your connection and try again.",
    ],
    [
      "ORG_SUSPENDED",
      new ApiError("x", { code: "ORG_SUSPENDED", status: 403 }),
      "Your organization is suspended. Contact your administrator.",
    ],
    [
      "another ApiError",
      new ApiError("Too many attempts.", { code: "RATE_LIMITED", status: 429 }),
      "Too many attempts.",
    ],
    [
      "an ApiError without message",
      new ApiError("", { code: "RATE_LIMITED", status: 429 }),
      "Something went wrong. Please try again.",
    ],
    ["any other error", new Error("boom"), "Something went wrong. Please try again."],
  ])("sign-in message for %s", (_name, error, message) => {
    expect(signInMessage(error)).toBe(message);
  });
});
