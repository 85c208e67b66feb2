// Helpers for tests of project initialization against the demo hub.

import type { ReleaseManifest } from "../../ui/release/manifest";
import type { SyncHarness } from "./syncHarness";

/** The manifest the hub delivers now to the harness's signed-in organization and device. */
export function currentManifest(harness: SyncHarness): Promise<ReleaseManifest> {
  const { organization, device } = harness.auth.getState();
  return harness.hub.getManifest<ReleaseManifest>({
    organization_id: organization!.id,
    device_id: device!.id,
    platform: "macos",
    app_version: "0.1.10",
  });
}
