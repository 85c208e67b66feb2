// @vitest-environment node
// The native adapter against the real host commands, through the vornix-bridge
// tool, in a private home folder. Skipped when the tool is not built or does
// not carry the file and store commands yet.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { DEFAULT_BRIDGE_PATH, bridgeAvailable, createBridgeInvoke } from "../../tests/support/bridgeInvoke";
import { digest } from "../lib/digest";
import { createNativeAdapter, createNativeHostCommands } from "./native";
import type { VersionRecord } from "./types";

// VORNIX_BRIDGE may name another build of the tool (a path relative to the repository root).
const bridgePath = process.env.VORNIX_BRIDGE ?? DEFAULT_BRIDGE_PATH;
const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const home = mkdtempSync(join(tmpdir(), "vornix-native-"));
const env = { HOME: home, XDG_DATA_HOME: join(home, ".local", "share"), XDG_CONFIG_HOME: join(home, ".config") };

function hostHasCommands(): boolean {
  if (!bridgeAvailable(bridgePath)) return false;
  const probe = spawnSync(resolve(REPO_ROOT, bridgePath), ["version_store_list"], {
    input: "{}",
    env: { ...process.env, ...env },
  });
  return probe.status === 0;
}

afterAll(() => {
  rmSync(home, { recursive: true, force: true });
});

describe.skipIf(!hostHasCommands())("native adapter on the real host commands", () => {
  const invoke = createBridgeInvoke(bridgePath, env);
  const native = createNativeAdapter(invoke);
  const host = createNativeHostCommands(invoke);

  it("writes, reads, hashes and removes a managed file", async () => {
    const contents = new TextEncoder().encode("#!/bin/sh\necho hi\n");
    await native.fs.ensureDir("~/.vornix/toolbox/bin");
    const written = await native.fs.atomicWrite("~/.vornix/toolbox/bin/search", contents, "0755");
    expect(written).toEqual({ targetPath: join(home, ".vornix/toolbox/bin/search"), sizeBytes: contents.length });
    expect(readFileSync(join(home, ".vornix/toolbox/bin/search"), "utf8")).toBe("#!/bin/sh\necho hi\n");
    expect(statSync(join(home, ".vornix/toolbox/bin/search")).mode & 0o777).toBe(0o755);
    expect(await native.fs.readText("~/.vornix/toolbox/bin/search")).toBe("#!/bin/sh\necho hi\n");
    expect(await native.fs.sha256("~/.vornix/toolbox/bin/search")).toBe(await digest(contents));
    expect(await native.fs.exists("~/.vornix/toolbox/bin/search")).toBe(true);
    await native.fs.remove("~/.vornix/toolbox/bin/search");
    expect(await native.fs.exists("~/.vornix/toolbox/bin/search")).toBe(false);
    expect(await native.fs.readText("~/.vornix/toolbox/bin/search")).toBeNull();
    expect(await native.fs.sha256("~/.vornix/toolbox/bin/search")).toBeNull();
  });

  it("writes project files only while the digest still matches", async () => {
    const root = "~/VornixProjects";
    await native.fs.ensureDir(root);
    const resolved = await host.resolveProjectsRoot(root);
    expect(resolved).toBe(join(home, "VornixProjects"));
    const files = native.projectFs(root);
    await files.ensureDir("~/VornixProjects/p/customer");
    const first = new TextEncoder().encode("one\n");
    await files.atomicWriteIfSha256("~/VornixProjects/p/AGENTS.md", first, null);
    await expect(files.atomicWriteIfSha256("~/VornixProjects/p/AGENTS.md", first, null)).rejects.toMatchObject({
      name: "HostError",
      code: "FILE_PRECONDITION_FAILED",
    });
    const second = new TextEncoder().encode("two\n");
    await files.atomicWriteIfSha256("~/VornixProjects/p/AGENTS.md", second, await digest(first));
    expect(await files.readText("~/VornixProjects/p/AGENTS.md")).toBe("two\n");
    expect(await files.isWritable("~/VornixProjects/p")).toBe(true);
  });

  it("keeps version records", async () => {
    const record: VersionRecord = {
      workflowSlug: "research-workflow",
      workflowVersion: "1.2.0",
      releaseId: "rel-research-120",
      skillVersions: { "research-summary": "1.1.0" },
      files: [
        {
          logicalPath: "skills/a/SKILL.md",
          targetPath: "~/.codex/skills/a/SKILL.md",
          sha256: "ab",
          sizeBytes: 3,
          fileMode: null,
        },
      ],
      updatedAt: "2026-01-01T00:00:00Z",
    };
    await native.versions.put(record);
    expect(await native.versions.get("research-workflow")).toEqual(record);
    expect(await native.versions.list()).toEqual([record]);
    await native.versions.remove("research-workflow");
    expect(await native.versions.get("research-workflow")).toBeNull();
  });
});
