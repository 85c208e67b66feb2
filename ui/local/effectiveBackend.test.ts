import { describe, expect, it } from "vitest";
import { chooseBackend, effectiveBackend } from "./effectiveBackend";

describe("effective backend", () => {
  it.each([
    ["gateway", true, false, "gateway"],
    ["native", false, true, "native"],
    ["auto", true, true, "native"],
    ["auto", false, false, "gateway"],
    ["auto", false, true, "browser"],
    ["cloud", false, true, "browser"],
  ])("mode %s, in host %s, demo %s gives %s", (mode, inHost, demo, expected) => {
    expect(chooseBackend(mode, inHost, demo)).toBe(expected);
  });

  it("reads the mode and the host test on every call", () => {
    const store = { state: { localBackendMode: "auto" }, getState: () => store.state };
    let inHost = false;
    const environment = { isHost: () => inHost, demo: false };
    expect(effectiveBackend(store, environment)).toBe("gateway");
    inHost = true;
    expect(effectiveBackend(store, environment)).toBe("native");
    store.state = { localBackendMode: "gateway" };
    expect(effectiveBackend(store, environment)).toBe("gateway");
  });
});
