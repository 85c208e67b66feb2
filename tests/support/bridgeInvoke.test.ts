// @vitest-environment node
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { bridgeAvailable, createBridgeInvoke, DEFAULT_BRIDGE_PATH } from "./bridgeInvoke";
import { HostError } from "../../ui/host/hostError";

describe.skipIf(!bridgeAvailable())("invoke through build/vornix-bridge", () => {
  const invoke = createBridgeInvoke();

  it("resolves with the command's JSON result", async () => {
    await expect(invoke("sync_entry")).resolves.toBe(
      "sync orchestration runs in the TypeScript engine via fs/version_store commands",
    );
  });

  it("rejects with the host's error text for an unknown command", async () => {
    const error = await invoke("no_such_command").catch((reason: Error) => reason);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).not.toMatch(/\n$/);
    expect((error as Error).message.length).toBeGreaterThan(0);
  });
});

describe("bridge invoke contract", () => {
  // A stand-in tool that echoes its command and arguments, or fails with a text.
  function fakeBridge(): { path: string; cleanup: () => void } {
    const folder = mkdtempSync(join(tmpdir(), "vornix-bridge-"));
    const path = join(folder, "bridge");
    writeFileSync(
      path,
      [
        "#!/bin/sh",
        "input=$(cat)",
        'if [ "$1" = fail ]; then printf "Could not do it: denied (os error 13).\\n" >&2; exit 1; fi',
        'if [ "$1" = nothing ]; then exit 0; fi',
        'printf \'{"command":"%s","args":%s,"home":"%s"}\\n\' "$1" "$input" "$VORNIX_TEST_HOME"',
      ].join("\n"),
      { mode: 0o755 },
    );
    return { path, cleanup: () => rmSync(folder, { recursive: true, force: true }) };
  }

  const cases: Array<{ command: string; args: Record<string, unknown>; expected: unknown; error?: string }> = [
    {
      command: "fs_atomic_write",
      args: { targetPath: "~/a", contents: new Uint8Array([0, 1, 255]), fileMode: null },
      expected: {
        command: "fs_atomic_write",
        args: { targetPath: "~/a", contents: [0, 1, 255], fileMode: null },
        home: "/tmp/h",
      },
    },
    { command: "nothing", args: {}, expected: null },
    { command: "fail", args: {}, expected: undefined, error: "Could not do it: denied (os error 13)." },
  ];

  it.each(cases)(
    "$command: byte arrays travel as numbers, results and errors come back unchanged",
    async ({ command, args, expected, error }) => {
      const bridge = fakeBridge();
      try {
        const invoke = createBridgeInvoke(bridge.path, { VORNIX_TEST_HOME: "/tmp/h" });
        if (error === undefined) await expect(invoke(command, args)).resolves.toEqual(expected);
        else await expect(invoke(command, args)).rejects.toThrow(new HostError(error));
      } finally {
        bridge.cleanup();
      }
    },
  );

  it("reports a missing tool", () => {
    expect(bridgeAvailable("/nonexistent/vornix-bridge")).toBe(false);
    expect(DEFAULT_BRIDGE_PATH.endsWith("/build/vornix-bridge")).toBe(true);
  });
});
