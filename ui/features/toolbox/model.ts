// The toolbox page's model: the managed commands of the device's release
// manifest, their local install records, the toolbox PATH inspection, the
// Gateway's per-command readiness, and the page's three actions.
//
// The derivations live beside it: ./commands.ts (commands and the health
// request) and ./commandReadiness.ts (one command's readiness).

import type { AuthState } from "../../hub/authStore";
import { gatewayErrorText } from "../../local/gatewayReadiness";
import type { HubClient } from "../../hub/hubClient";
import { errorDisplayText } from "../../lib/errors";
import type { ToolboxHealthAnswer } from "../../local/gatewayAnswers";
import type { ToolboxHealthRequest } from "../../local/gatewayClient";
import type { SyncResult, ToolboxPathStatus, VersionRecord, VersionStore } from "../../local/types";
import type { ReleaseManifest } from "../../release/manifest";
import type { EffectiveBackend } from "../../local/effectiveBackend";
import type { Settings } from "../../settings/settingsStore";
import type { SyncStatusState } from "../../sync/status";
import { TOOLBOX_INSPECTION_UNREACHABLE, unknownPathStatus } from "../../local/toolboxReadiness";
import { createLatest, createModelState, type ModelStore } from "../../lib/modelState";
import { pageMessage, type PageMessage } from "../../components/pageText";
import type { ReadinessState } from "./commandReadiness";
import { managedCommands, sortCommands, toolboxHealthRequest, type ManagedCommand } from "./commands";

export const NO_DEVICE_READINESS = "Device registration is required before local command readiness can be checked.";
export const NO_DEVICE_MANIFEST = "Device registration is required before toolbox releases can be loaded.";
export const NO_HEALTH_CONTRACT = "No managed command health contract is available in the current manifest.";
export const NEEDS_GATEWAY =
  "Per-command readiness is available when this page is connected to a paired Local Gateway.";

export type ToolboxAction = "refresh" | "sync" | "verify";

export interface ToolboxServices {
  auth: ModelStore<Pick<AuthState, "organization" | "device">>;
  settings: ModelStore<Pick<Settings, "toolboxPath">>;
  /** The effective backend now. */
  backend: () => EffectiveBackend;
  hub: Pick<HubClient, "getManifest">;
  versions: Pick<VersionStore, "list">;
  inspectToolboxPath: (toolboxPath: string) => Promise<ToolboxPathStatus>;
  toolboxHealth: (request: ToolboxHealthRequest) => Promise<ToolboxHealthAnswer>;
  syncManagedFiles: () => Promise<void>;
  verifyAndRepair: () => Promise<SyncResult | null>;
  syncStatus: { getState(): Pick<SyncStatusState, "status" | "errorMessage"> };
  appVersion: string;
}

export interface ToolboxState {
  loading: boolean;
  /** Sorted by pack and name. */
  commands: ManagedCommand[];
  manifestError: string | null;
  records: VersionRecord[] | null;
  /** Null before any inspection answered, and after the local state failed. */
  pathStatus: ToolboxPathStatus | null;
  localError: string | null;
  readiness: ReadinessState;
  /** The action running now, if any. */
  action: ToolboxAction | null;
  message: PageMessage | null;
}

export interface ToolboxModel extends ModelStore<ToolboxState> {
  /** Starts following the scope (organization, device, toolbox directory) and loads; returns the closer. */
  open(): () => void;
  run(action: ToolboxAction): Promise<void>;
}

const CHECKING: ReadinessState = { state: "checking" };
const unavailable = (message: string): ReadinessState => ({ state: "unavailable", message });

const INITIAL: ToolboxState = {
  loading: true,
  commands: [],
  manifestError: null,
  records: null,
  pathStatus: null,
  localError: null,
  readiness: CHECKING,
  action: null,
  message: null,
};

export function createToolboxModel(services: ToolboxServices): ToolboxModel {
  const state = createModelState<ToolboxState>(INITIAL);
  const pageOpen = createLatest();
  const loads = createLatest();
  let isOpen: () => boolean = () => false;
  let scopeKey: string | null = null;

  const scope = () => {
    const { organization, device } = services.auth.getState();
    const toolboxPath = services.settings.getState().toolboxPath;
    return { organizationId: organization?.id ?? null, device: device ?? null, toolboxPath };
  };

  /** Version records and the PATH inspection; the inspection alone failing reads as status "unknown". */
  const loadLocal = async (toolboxPath: string) =>
    Promise.all([
      services.versions.list(),
      services
        .inspectToolboxPath(toolboxPath)
        .catch((failure: unknown) =>
          unknownPathStatus(toolboxPath, gatewayErrorText(failure, TOOLBOX_INSPECTION_UNREACHABLE)),
        ),
    ]);

  const askGateway = async (request: ToolboxHealthRequest | null): Promise<ReadinessState> => {
    if (request === null) return unavailable(NO_HEALTH_CONTRACT);
    if (services.backend() !== "gateway") return unavailable(NEEDS_GATEWAY);
    try {
      return { state: "ready", answer: await services.toolboxHealth(request) };
    } catch (failure) {
      return {
        state: "error",
        message: gatewayErrorText(failure, "Local Gateway command readiness is not reachable."),
      };
    }
  };

  const load = async (): Promise<void> => {
    const current = loads.begin();
    const { organizationId, device, toolboxPath } = scope();
    if (organizationId === null || device === null) {
      state.set({
        loading: false,
        commands: [],
        records: null,
        pathStatus: null,
        localError: null,
        readiness: unavailable(NO_DEVICE_READINESS),
        manifestError: NO_DEVICE_MANIFEST,
      });
      return;
    }
    state.set({ loading: true, manifestError: null, localError: null, readiness: CHECKING });
    const [manifest, local] = await Promise.allSettled([
      services.hub.getManifest<ReleaseManifest>({
        organization_id: organizationId,
        device_id: device.id,
        platform: device.platform,
        app_version: services.appVersion,
      }),
      loadLocal(toolboxPath),
    ]);
    if (!current()) return;
    const records = local.status === "fulfilled" ? local.value[0] : null;
    const commands = sortCommands(managedCommands(manifest.status === "fulfilled" ? manifest.value : null, records));
    state.set({
      commands,
      manifestError:
        manifest.status === "rejected" ? errorDisplayText(manifest.reason, "Couldn't load toolbox manifest.") : null,
      records,
      pathStatus: local.status === "fulfilled" ? local.value[1] : null,
      localError:
        local.status === "rejected" ? gatewayErrorText(local.reason, "Couldn't load local toolbox state.") : null,
    });
    const readiness = await askGateway(
      manifest.status === "fulfilled" ? toolboxHealthRequest(commands, toolboxPath) : null,
    );
    if (current()) state.set({ readiness, loading: false });
  };

  const followScope = (force: boolean): void => {
    const { organizationId, device, toolboxPath } = scope();
    const key = [organizationId ?? "", device?.id ?? "", toolboxPath].join("\u0000");
    if (!force && key === scopeKey) return;
    scopeKey = key;
    void load();
  };

  const perform = async (action: ToolboxAction): Promise<PageMessage> => {
    switch (action) {
      case "refresh":
        await load();
        return pageMessage("neutral", "Toolbox status refreshed.");
      case "sync": {
        await services.syncManagedFiles();
        await load();
        const sync = services.syncStatus.getState();
        return sync.status === "failed"
          ? pageMessage("warning", sync.errorMessage || "Sync finished with errors; local toolbox records refreshed.")
          : pageMessage("success", "Sync finished; local toolbox records refreshed.");
      }
      case "verify": {
        const result = await services.verifyAndRepair();
        await load();
        if (result === null) return pageMessage("warning", "Verify & Repair did not run.");
        if (result.status === "failed" || result.status === "partial") {
          return pageMessage("warning", "Verify & Repair completed with attention needed.");
        }
        return result.repaired > 0
          ? pageMessage("success", "Repaired {{count}} toolbox file(s).", { count: result.repaired })
          : pageMessage("success", "Toolbox files verified.");
      }
    }
  };

  return {
    getState: state.getState,
    subscribe: state.subscribe,
    open() {
      isOpen = pageOpen.begin();
      const unsubscribeAuth = services.auth.subscribe(() => followScope(false));
      const unsubscribeSettings = services.settings.subscribe(() => followScope(false));
      followScope(true);
      return () => {
        unsubscribeAuth();
        unsubscribeSettings();
        pageOpen.invalidate();
        loads.invalidate();
      };
    },
    async run(action) {
      if (state.getState().action !== null) return;
      const stillOpen = isOpen;
      state.set({ action, message: null });
      let message: PageMessage;
      try {
        message = await perform(action);
      } catch (failure) {
        message = pageMessage("danger", errorDisplayText(failure, "Toolbox action failed."));
      }
      if (stillOpen()) state.set({ action: null, message });
    },
  };
}
