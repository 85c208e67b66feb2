import { describe, expect, it } from "vitest";
import { usesDemoHub } from "./context";

describe("which hub the interface talks to", () => {
  it.each([
    { inHost: false, demo: true, demoHub: true },
    { inHost: true, demo: true, demoHub: false },
    { inHost: false, demo: false, demoHub: false },
    { inHost: true, demo: false, demoHub: false },
  ])("inside the host $inHost with the demo switch $demo: demo hub $demoHub", ({ inHost, demo, demoHub }) => {
    expect(usesDemoHub(inHost, demo)).toBe(demoHub);
  });
});
