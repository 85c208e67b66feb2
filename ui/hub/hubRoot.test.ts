import { describe, expect, it } from "vitest";
import { hubRootForDelegates } from "./hubRoot";

describe("texts", () => {
  it.each([
    [{ baseUrl: " https://hub.example.com/API/V1// " }, "https://hub.example.com"],
    [{ baseUrl: "http://127.0.0.1:8080/base/api/v1" }, "http://127.0.0.1:8080/base"],
    [{ baseUrl: "/api/v1", hubOrigin: "https://hub.example.com/" }, "https://hub.example.com"],
    [{ baseUrl: "/api/v1", hubOrigin: "", pageOrigin: "app://localhost" }, "app://localhost"],
  ])("hub root for delegates of %j is %s", (sources, expected) => {
    expect(hubRootForDelegates(sources)).toBe(expected);
  });

  it("fails without any source for the hub root", () => {
    expect(() => hubRootForDelegates({ baseUrl: "/api/v1", pageOrigin: "" })).toThrow(
      "Gateway Cloud base URL is not configured.",
    );
  });
});
