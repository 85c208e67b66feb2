// What the settings page reads and calls; the running interface's services by default.

import {
  authStore,
  currentBackend,
  hubClient,
  localBackend,
  projectsRootSelection,
  settingsStore,
  syncRunner,
  syncStatusStore,
} from "../../app/context";
import type { AuthStore } from "../../hub/authStore";
import type { HubClient } from "../../hub/hubClient";
import type { EffectiveBackend } from "../../local/effectiveBackend";
import type { GatewayClient } from "../../local/gatewayClient";
import type { HostOperations, ToolboxPathStatus, SyncResult } from "../../local/types";
import type { ProjectsRootSelection } from "../../projects/projectsRoot";
import type { SettingsStore } from "../../settings/settingsStore";
import type { SyncStatusStore } from "../../sync/status";

export interface SettingsServices {
  settings: Pick<SettingsStore, "getState" | "subscribe" | "update">;
  auth: Pick<AuthStore, "getState" | "subscribe" | "logout">;
  hub: Pick<HubClient, "getDevices">;
  /** The effective backend now. */
  backend: () => EffectiveBackend;
  gateway: Pick<GatewayClient, "health" | "pairingCheck">;
  inspectToolboxPath: (toolboxPath: string) => Promise<ToolboxPathStatus>;
  isWritable: (path: string) => Promise<boolean>;
  projectsRoot: Pick<ProjectsRootSelection, "chooseDeviceRoot" | "refreshFromBackend">;
  host: Pick<HostOperations, "launchAtLoginStatus" | "setLaunchAtLogin">;
  verifyAndRepair: () => Promise<SyncResult | null>;
  sync: Pick<SyncStatusStore, "getState" | "subscribe">;
}

export const defaultSettingsServices: SettingsServices = {
  settings: settingsStore,
  auth: authStore,
  hub: hubClient,
  backend: currentBackend,
  gateway: localBackend.gateway,
  inspectToolboxPath: (toolboxPath) => localBackend.system.inspectToolboxPath(toolboxPath),
  isWritable: (path) => localBackend.fs.isWritable(path),
  projectsRoot: projectsRootSelection,
  host: localBackend.host,
  verifyAndRepair: () => syncRunner.verifyAndRepair(),
  sync: syncStatusStore,
};

/** Where "Open install script" leads: the installer in the product's source repository. */
export const INSTALL_SCRIPT_URL = "https://github.com/vornixlabs/vornix-workflow/blob/main/scripts/install-gateway.sh";
export const INSTALL_COMMAND = "scripts/install-gateway.sh --local-build";
