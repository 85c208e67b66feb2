import { describe, expect, it, vi } from "vitest";
import { createHostInfoStore, readHostInfo } from "./hostInfo";

const ANSWER = {
  platform: "linux",
  osVersion: "Debian GNU/Linux 12 (bookworm)",
  arch: "x86_64",
  version: "0.1.10",
  installation: "package",
  cannotUpdate:
    "This copy was installed by the package manager; update it with your package manager (for example apt).",
};

describe("host info", () => {
  it.each([
    ["a full answer", ANSWER, ANSWER],
    [
      "a per-user copy",
      { ...ANSWER, installation: "per_user", cannotUpdate: null },
      { ...ANSWER, installation: "per_user", cannotUpdate: null },
    ],
    ["an empty system version", { ...ANSWER, osVersion: " " }, { ...ANSWER, osVersion: "unknown" }],
    ["another platform", { ...ANSWER, platform: "macos" }, null],
    ["an unknown installation", { ...ANSWER, installation: "snap" }, null],
    ["a missing reason", { ...ANSWER, cannotUpdate: undefined }, null],
    ["no object", "linux", null],
  ])("reads %s", (_name, answer, expected) => {
    expect(readHostInfo(answer)).toEqual(expected);
  });

  it("asks the host once, tells its listeners, and outside the host asks nothing", async () => {
    const invoke = vi.fn().mockResolvedValue(ANSWER);
    const store = createHostInfoStore({ isHost: () => true, invoke });
    const heard = vi.fn();
    store.subscribe(heard);
    expect(store.getState()).toBeNull();
    await Promise.all([store.load(), store.load()]);
    expect(store.getState()).toEqual(ANSWER);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith("app_host_info");
    expect(heard).toHaveBeenCalledTimes(1);

    const outside = vi.fn();
    const browser = createHostInfoStore({ isHost: () => false, invoke: outside });
    expect(await browser.load()).toBeNull();
    expect(outside).not.toHaveBeenCalled();
  });

  it("a host that cannot answer leaves it unknown", async () => {
    const store = createHostInfoStore({
      isHost: () => true,
      invoke: vi.fn().mockRejectedValue(new Error("Unknown command")),
    });
    expect(await store.load()).toBeNull();
  });
});
