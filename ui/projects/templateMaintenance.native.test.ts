// Template maintenance through the native backend: the real host commands
// (run by the vornix-bridge tool) against a temporary HOME.

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

import { bridgeAvailable, createBridgeInvoke, DEFAULT_BRIDGE_PATH } from "../../tests/support/bridgeInvoke";
import { downloadFrom, initializedRecord, release, schema2Files } from "../../tests/support/templateRelease";
import { createDemoBackend } from "../demo/demoBackend";
import { memoryStorage } from "../lib/storage";
import { createLocalBackend } from "../local/router";
import { DEFAULT_SETTINGS } from "../settings/settingsStore";
import { createProjectInstanceStore } from "./projectInstanceStore";
import { joinProjectPath } from "./projectPaths";
import { checkedProjectInstances } from "./records";
import { deliverToInitializedProjects } from "./templateMaintenance";

// VORNIX_BRIDGE points the test at another build of the tool.
const bridgePath = process.env.VORNIX_BRIDGE ?? DEFAULT_BRIDGE_PATH;
const home = mkdtempSync(join(tmpdir(), "vornix-maintenance-"));
const invoke = createBridgeInvoke(bridgePath, {
  HOME: home,
  XDG_DATA_HOME: join(home, ".local", "share"),
  XDG_CONFIG_HOME: join(home, ".config"),
});

/** Why the host cannot run this test, or null when it can. */
async function hostMissing(): Promise<string | null> {
  if (!bridgeAvailable(bridgePath)) return `${bridgePath} is not built`;
  for (const [command, args] of [
    ["project_fs_exists", { projectsRoot: "~/VornixProjects", path: "~/VornixProjects/probe" }],
    ["project_instance_store_list", { organizationId: "probe" }],
  ] as const) {
    try {
      await invoke(command, args);
    } catch (error) {
      return `the bridge does not answer ${command}: ${(error as Error).message}`;
    }
  }
  return null;
}
const missing = await hostMissing();

afterAll(() => {
  rmSync(home, { recursive: true, force: true });
});

describe("template maintenance through the native host", () => {
  it("updates a clean initialized project, persists its record and logs the change", async (context) => {
    context.skip(missing !== null, `Skipped: ${missing}`);
    const backend = createLocalBackend({
      settings: { getState: () => ({ ...DEFAULT_SETTINGS }) },
      effectiveBackend: () => "native",
      isHost: () => true,
      invoke,
      listen: () => () => {},
      demo: () => createDemoBackend({ storage: memoryStorage(), navigate: () => {} }),
    });
    const projectsRoot = await backend.native.resolveProjectsRoot("~/VornixProjects");
    expect(projectsRoot).toBe(join(home, "VornixProjects"));
    const projectRoot = `${projectsRoot}/acme-brief`;
    const fs = backend.projectFs(projectsRoot, "native");

    // The project as initialization at 1.0.0 left it.
    const v1Files = schema2Files("# Agents v1\n", "Guide v1\n");
    const v1 = await release("1.0.0", "rel-1", v1Files);
    for (const file of v1Files) {
      const target = joinProjectPath(projectRoot, file.path);
      await fs.ensureDir(target.slice(0, target.lastIndexOf("/")));
      await fs.atomicWriteIfSha256(target, new TextEncoder().encode(file.content), null);
    }
    const store = createProjectInstanceStore(
      checkedProjectInstances(() => ({ backend: "native", store: backend.projectInstances })),
    );
    await store.load("org-1");
    await store.upsert(await initializedRecord(v1, projectRoot, "org-1"));

    const v2 = await release("1.1.0", "rel-2", schema2Files("# Agents v2\n", "Guide v2\n"));
    const report = await deliverToInitializedProjects(
      { organization: { id: "org-1", slug: "org", name: "Org" }, workflows: [v2.workflow] },
      store.getState().records,
      {
        projectsRoot,
        fileSystem: () => fs,
        download: downloadFrom(v2),
        persist: (record) => store.upsert(record),
        isCurrent: () => true,
      },
    );

    expect(report).toMatchObject({ checked: 1, updated: 1, migrationRequired: 0, failed: 0 });
    const onDisk = (path: string): string => readFileSync(join(projectRoot, path), "utf8");
    expect(onDisk("AGENTS.md")).toBe("# Agents v2\n");
    expect(onDisk("vornix/instructions/guide.md")).toBe("Guide v2\n");
    expect(onDisk("customer/profile.md")).toBe("# Profile\n");
    expect(onDisk("runtime/vornix-template.log")).toMatch(
      /^\[[^\]]+\] template sync; workflow=acme-brief; version=1\.0\.0 -> 1\.1\.0; release=rel-1 -> rel-2; written=2 \(AGENTS\.md, vornix\/instructions\/guide\.md\); skipped=3 \(customer\/profile\.md, customer\/custom-instructions\.md, customer\/configuration\.md\)\n$/,
    );

    // The host store holds the advanced record; a second delivery changes nothing.
    await store.load("org-1");
    expect(store.getState().records.map((record) => [record.workflowVersion, record.releaseId])).toEqual([
      ["1.1.0", "rel-2"],
    ]);
    const again = await deliverToInitializedProjects(
      { organization: { id: "org-1", slug: "org", name: "Org" }, workflows: [v2.workflow] },
      store.getState().records,
      {
        projectsRoot,
        fileSystem: () => fs,
        download: downloadFrom(v2),
        persist: (record) => store.upsert(record),
        isCurrent: () => true,
      },
    );
    expect(again).toMatchObject({ checked: 1, updated: 0, migrationRequired: 0, failed: 0 });
  }, 60_000);
});
