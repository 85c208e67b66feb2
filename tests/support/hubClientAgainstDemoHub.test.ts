// @vitest-environment node
// The interface's own hub client and artifact downloader against the demo hub:
// over real HTTP on 127.0.0.1, and in the page through the demo transport.
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { demoHubDownload, demoHubTransport } from "../../ui/app/demo";
import { config } from "../../ui/config";
import { DEMO_ORGANIZATION } from "../../ui/demo/catalog";
import { ApiError, signInMessage } from "../../ui/hub/apiError";
import { HubClient } from "../../ui/hub/hubClient";
import { digest } from "../../ui/lib/digest";
import { createArtifactDownloader, isRefreshable } from "../../ui/release/artifacts";
import { seedFileList, validateRelease, type ReleaseWorkflow } from "../../ui/release/manifest";
import type { SecureStorage } from "../../ui/settings/secureStorage";
import { startHubServer, type HubServer } from "./hubServer";

function memorySecureStorage(): SecureStorage {
  const values = new Map<string, string>();
  return {
    get: async (key) => values.get(key) ?? null,
    set: async (key, value) => {
      values.set(key, value);
    },
    remove: async (key) => {
      values.delete(key);
    },
  };
}

interface Manifest {
  workflows: Array<ReleaseWorkflow & { files: Array<{ download_url: string; sha256: string; size_bytes: number }> }>;
}

describe("hub client over the loopback demo hub", () => {
  let server: HubServer;
  let client: HubClient;

  beforeEach(async () => {
    server = await startHubServer();
    client = new HubClient({ baseUrl: server.baseUrl, secureStorage: memorySecureStorage(), warn: () => {} });
  });

  afterEach(async () => {
    await server.close();
  });

  it("shows the sign-in page's message for a wrong password", async () => {
    const failure = await client.login(config.demoEmail, `${config.demoPassword}0`).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect(signInMessage(failure)).toBe("Incorrect email or password.");
  });

  it("signs in, registers, reads the catalog, downloads and verifies every manifest file, and reports a sync", async () => {
    const login = await client.login(config.demoEmail, config.demoPassword, { remember: false });
    expect(login.organizations[0]?.id).toBe(DEMO_ORGANIZATION.id);

    const device = await client.registerDevice({
      organization_id: DEMO_ORGANIZATION.id,
      device_fingerprint: "fp-loopback",
      device_name: "Test Mac",
      platform: "macos",
      os_version: "14.5",
      app_version: config.appVersion,
    });
    const workflows = await client.getWorkflows(DEMO_ORGANIZATION.id);
    expect(workflows.map((workflow) => workflow.slug)).toEqual([
      "vornix-toolbox-core",
      "research-workflow",
      "content-workflow",
      "report-writing",
    ]);
    expect(await client.getSkills(DEMO_ORGANIZATION.id)).toHaveLength(4);
    expect(await client.getMcpProfiles(DEMO_ORGANIZATION.id)).toHaveLength(5);

    const manifest = await client.getManifest<Manifest>({
      organization_id: DEMO_ORGANIZATION.id,
      device_id: device.id,
      platform: "macos",
      app_version: config.appVersion,
    });
    const download = createArtifactDownloader({ hubBaseUrl: server.baseUrl });
    for (const workflow of manifest.workflows) {
      validateRelease(workflow);
      seedFileList(workflow);
      for (const file of workflow.files) {
        const bytes = await download(file.download_url);
        expect([bytes.length, await digest(bytes)]).toEqual([file.size_bytes, file.sha256]);
      }
    }

    const run = await client.createSyncRun({ device_id: device.id, organization_id: DEMO_ORGANIZATION.id });
    await client.postSyncItems(run.id, [{ status: "installed" }]);
    await client.patchSyncRun(run.id, { status: "succeeded" });
    const [listed] = await client.getDevices(DEMO_ORGANIZATION.id);
    expect(listed?.last_sync_status).toBe("synced");
  });

  it("turns an expired download link into a refreshable download error", async () => {
    const download = createArtifactDownloader({ hubBaseUrl: server.baseUrl });
    const expired = await server.artifactUrl("AGENTS.md", { expiresAt: Date.now() - 1 });
    const failure = await download(expired).catch((error: unknown) => error);
    expect(isRefreshable(failure)).toBe(true);
  });
});

describe("hub client in the page through the demo transport", () => {
  it("signs in and downloads a manifest file through the page's demo hub", async () => {
    const client = new HubClient({
      baseUrl: config.hubBaseUrl,
      transport: demoHubTransport,
      secureStorage: memorySecureStorage(),
      warn: () => {},
    });
    await client.login(config.demoEmail, config.demoPassword, { remember: false });
    const manifest = await client.getManifest<Manifest>({
      organization_id: DEMO_ORGANIZATION.id,
      device_id: "d",
      platform: "macos",
      app_version: config.appVersion,
    });
    const file = manifest.workflows[1]?.files[0];
    expect(file?.download_url.startsWith(`${config.hubBaseUrl}/artifacts/`)).toBe(true);
    const bytes = await createArtifactDownloader({ demoDownload: demoHubDownload })(file?.download_url ?? "");
    expect(await digest(bytes)).toBe(file?.sha256);
  });
});
