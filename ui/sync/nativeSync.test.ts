// The sync runner with the native backend against the real host commands
// (vornix-bridge, with HOME and the XDG folders in a temporary folder) and the
// loopback HTTP hub: files land under the temporary HOME with the manifest's
// digests and modes, versions.db holds the records, a second sync changes
// nothing, and Verify & Repair restores a deleted file.
//
// The tool is taken from VORNIX_BRIDGE when set, else from build/. The test is
// skipped, with the reason in its name, while the tool or its file and
// version-store commands are not there yet.

import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  bridgeAvailable,
  createBridgeInvoke,
  DEFAULT_BRIDGE_PATH,
  type BridgeInvoke,
} from "../../tests/support/bridgeInvoke";
import { startHubServer, type HubServer } from "../../tests/support/hubServer";
import { createSyncHarness, type SyncHarness } from "../../tests/support/syncHarness";
import { createDemoBackend } from "../demo/demoBackend";
import { memoryStorage } from "../lib/storage";
import { createLocalBackend } from "../local/router";
import type { ManagedFileSystem, VersionRecord } from "../local/types";
import type { ReleaseManifest } from "../release/manifest";
import { expandTargetTemplate } from "../release/targetTemplates";
import { DEFAULT_SETTINGS } from "../settings/settingsStore";

const APP_IDENTIFIER = "com.vornixlabs.workflow";
const BRIDGE = process.env.VORNIX_BRIDGE?.trim() || DEFAULT_BRIDGE_PATH;

function environmentOf(home: string): Record<string, string> {
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
  };
}

/** Why the test cannot run yet, or null when the host answers the commands it needs. */
async function missingHost(): Promise<string | null> {
  if (!bridgeAvailable(BRIDGE)) return `${BRIDGE} is not built`;
  const probeHome = mkdtempSync(join(tmpdir(), "vornix-sync-probe-"));
  try {
    const invoke = createBridgeInvoke(BRIDGE, environmentOf(probeHome));
    for (const [command, args] of [
      ["fs_exists", { path: probeHome }],
      ["version_store_list", {}],
    ] as const) {
      try {
        await invoke(command, args);
      } catch (error) {
        const message = error instanceof Error ? error.message : String(error);
        if (/not in the command table/i.test(message)) return `${BRIDGE} does not answer ${command} yet`;
      }
    }
    return null;
  } finally {
    rmSync(probeHome, { recursive: true, force: true });
  }
}

const missing = await missingHost();

function sha256(path: string): string {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

if (missing !== null) {
  describe("native end-to-end sync", () => {
    it.skip(`skipped: ${missing}`, () => undefined);
  });
} else {
  describe("native end-to-end sync", () => {
    let home: string;
    let server: HubServer;
    let invoke: BridgeInvoke;
    let harness: SyncHarness;
    let manifest: ReleaseManifest;
    let downloads = 0;
    let writes = 0;

    /** Where a manifest file lands under the temporary HOME. */
    const localPath = (template: string): string =>
      expandTargetTemplate(template, {
        codexSkillsDir: DEFAULT_SETTINGS.codexPath,
        claudeCodeSkillsDir: DEFAULT_SETTINGS.claudeCodePath,
        toolboxDir: DEFAULT_SETTINGS.toolboxPath,
      }).replace(/^~/, home);

    beforeAll(async () => {
      home = mkdtempSync(join(tmpdir(), "vornix-sync-home-"));
      server = await startHubServer({ hub: { storage: memoryStorage() } });
      invoke = createBridgeInvoke(BRIDGE, environmentOf(home));
      const local = createLocalBackend({
        settings: { getState: () => DEFAULT_SETTINGS },
        effectiveBackend: () => "native",
        isHost: () => false,
        invoke,
        listen: () => () => undefined,
        demo: () => createDemoBackend({ storage: memoryStorage() }),
      });
      const fileSystem: ManagedFileSystem = {
        ...local.fs,
        atomicWrite: (target, contents, mode) => {
          writes += 1;
          return local.fs.atomicWrite(target, contents, mode);
        },
      };
      harness = await createSyncHarness({
        baseUrl: server.baseUrl,
        handle: (request) => fetch(request),
        fileSystem,
        versionStore: local.versions,
        backend: "native",
        wrapDownload: (download) => (url, onProgress) => {
          downloads += 1;
          return download(url, onProgress);
        },
      });
      await harness.signIn();
      const session = harness.auth.getState();
      manifest = await harness.hub.getManifest<ReleaseManifest>({
        organization_id: session.organization!.id,
        device_id: session.device!.id,
        platform: "macos",
        app_version: "0.1.10",
      });
    }, 60_000);

    afterAll(async () => {
      harness?.runner.dispose();
      await server?.close();
      if (home !== undefined) rmSync(home, { recursive: true, force: true });
    });

    it("installs the demo skills and the toolbox entry point with the manifest digests and records them", async () => {
      await harness.runner.syncNow();

      expect(harness.runner.status.getState()).toMatchObject({ status: "synced", errorMessage: null });
      const files = manifest.workflows.flatMap((workflow) => workflow.files);
      expect(files.length).toBeGreaterThan(1);
      expect(downloads).toBe(files.length);
      for (const file of files) {
        const path = localPath(file.target_path_template);
        expect(sha256(path), file.logical_path).toBe(file.sha256.toLowerCase());
        if (file.file_mode !== undefined && file.file_mode !== null) {
          expect(statSync(path).mode & 0o777, file.logical_path).toBe(Number.parseInt(file.file_mode, 8));
        }
      }
      const entryPoint = files.find((file) => file.file_role === "toolbox_entrypoint");
      expect(entryPoint).toBeDefined();
      expect(statSync(localPath(entryPoint!.target_path_template)).mode & 0o777).toBe(0o755);

      expect(existsSync(join(home, ".local", "share", APP_IDENTIFIER, "versions.db"))).toBe(true);
      const records = await invoke<VersionRecord[]>("version_store_list");
      expect(records.map((record) => record.workflowSlug).sort()).toEqual(
        manifest.workflows.map((workflow) => workflow.slug).sort(),
      );
      for (const workflow of manifest.workflows) {
        const record = records.find((candidate) => candidate.workflowSlug === workflow.slug)!;
        expect(record.workflowVersion).toBe(workflow.version);
        expect(record.files.map((file) => [file.logicalPath, file.sha256, file.fileMode ?? null])).toEqual(
          workflow.files.map((file) => [file.logical_path, file.sha256, file.file_mode ?? null]),
        );
      }
    }, 120_000);

    it("a second sync downloads and writes nothing", async () => {
      downloads = 0;
      writes = 0;
      await harness.runner.syncNow();
      expect(harness.runner.status.getState().status).toBe("synced");
      expect({ downloads, writes }).toEqual({ downloads: 0, writes: 0 });
    }, 120_000);

    it("Verify & Repair restores a deleted file and counts it as repaired", async () => {
      const skill = manifest.workflows
        .flatMap((workflow) => workflow.files)
        .find((file) => file.target_path_template.startsWith("{codex_skills_dir}/"))!;
      const path = localPath(skill.target_path_template);
      rmSync(path);

      const result = await harness.runner.verifyAndRepair();

      expect(result).toMatchObject({ status: "succeeded", repaired: 1, trigger: "deep" });
      expect(sha256(path)).toBe(skill.sha256.toLowerCase());
    }, 120_000);
  });
}
