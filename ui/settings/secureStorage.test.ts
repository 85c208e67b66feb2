import { describe, expect, it } from "vitest";
import { createHostSecureStorage, createLocalSecureStorage } from "./secureStorage";

describe("secure storage adapters", () => {
  it("uses the host's keychain commands inside the host", async () => {
    const calls: [string, unknown][] = [];
    const invoke = (async (command: string, args?: unknown) => {
      calls.push([command, args]);
      return command === "secure_storage_get" ? "value" : null;
    }) as <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
    const secure = createHostSecureStorage(invoke);
    await secure.set("k", "v");
    expect(await secure.get("k")).toBe("value");
    await secure.remove("k");
    expect(calls).toEqual([
      ["secure_storage_set", { key: "k", value: "v" }],
      ["secure_storage_get", { key: "k" }],
      ["secure_storage_delete", { key: "k" }],
    ]);
  });

  it("uses prefixed local storage outside the host", async () => {
    const secure = createLocalSecureStorage(localStorage);
    await secure.set("refresh_token", "t");
    expect(localStorage.getItem("vornix.secure.refresh_token")).toBe("t");
    expect(await secure.get("refresh_token")).toBe("t");
    await secure.remove("refresh_token");
    expect(await secure.get("refresh_token")).toBeNull();
  });
});
