// The workflow page's model: the organization's business workflows, the
// selected one's catalog detail, the device's release manifest and the two
// per-organization switches. The view hands it the page's inputs (scope,
// `workflow` query parameter, sync revision) and it decides what to fetch;
// answers of superseded requests are dropped.
//
// One model serves one scope (organization and registered device): the view
// makes a new model when the scope changes, so the page starts afresh.

import type { AuthState } from "../../hub/authStore";
import { errorDisplayText } from "../../lib/errors";
import type { HubClient } from "../../hub/hubClient";
import type { HubWorkflow, HubWorkflowDetail } from "../../hub/records";
import type { ReleaseManifest } from "../../release/manifest";
import { businessWorkflows } from "../../release/toolboxWorkflows";
import { createLatest, createModelState, type ModelStore } from "../../lib/modelState";

export const NO_DEVICE_MANIFEST_MESSAGE = "Device registration is required before manifest readiness can be checked.";
export const LIST_FAILED_MESSAGE = "Failed to load";
export const DETAIL_FAILED_MESSAGE = "Failed to load workflow";
export const MANIFEST_FAILED_MESSAGE = "Failed to load initialization manifest";

export type WorkflowPageHub = Pick<
  HubClient,
  "getWorkflows" | "getWorkflow" | "getManifest" | "updateWorkflowSettings"
>;

export interface PageDevice {
  id: string;
  platform: string;
}

/** The registered device, when it belongs to the signed-in organization (or to none). */
export function pageDevice(auth: Pick<AuthState, "device" | "organization">): PageDevice | null {
  const { device, organization } = auth;
  if (device === null || organization === null) return null;
  const owner = device.organization_id;
  return owner === undefined || owner === null || owner === "" || owner === organization.id
    ? { id: device.id, platform: device.platform }
    : null;
}

export interface PageInputs {
  /** The `workflow` query parameter: a workflow's id or slug. */
  queryWorkflow: string | null;
  /** `SyncStatusStore`'s revision once the sync that made it is over; each new one refreshes the page. */
  syncRevision: number;
}

export interface WorkflowPageState {
  /** Business workflows only; null until the first list arrives. */
  workflows: HubWorkflow[] | null;
  listError: string | null;
  selectedId: string | null;
  detail: HubWorkflowDetail | null;
  detailError: string | null;
  manifest: ReleaseManifest | null;
  manifestLoading: boolean;
  manifestError: string | null;
  /** A switch change is under way; both switches are disabled. */
  busy: boolean;
}

export type WorkflowSwitch = "enabled" | "auto_update";

export interface WorkflowPageModel extends ModelStore<WorkflowPageState> {
  /** Fetches what the changed inputs call for (everything on the first call after `open`). */
  setInputs(inputs: PageInputs): void;
  /** A manual selection; the query parameter stays as it is. */
  select(workflowId: string): void;
  setSwitch(field: WorkflowSwitch, value: boolean): Promise<void>;
  /** Replaces the manifest with a newer one (a refreshed manifest from an initialization). */
  replaceManifest(manifest: ReleaseManifest): void;
  /** Starts the model; the returned function drops every answer still on its way. */
  open(): () => void;
}

export interface WorkflowPageOptions {
  hub: WorkflowPageHub;
  organizationId: string | null;
  device: PageDevice | null;
  appVersion: string;
}

const INITIAL: WorkflowPageState = {
  workflows: null,
  listError: null,
  selectedId: null,
  detail: null,
  detailError: null,
  manifest: null,
  manifestLoading: false,
  manifestError: null,
  busy: false,
};

export function createWorkflowPageModel(options: WorkflowPageOptions): WorkflowPageModel {
  const { hub, organizationId, device } = options;
  const model = createModelState<WorkflowPageState>({ ...INITIAL });
  const state = (): WorkflowPageState => model.getState();
  const listRun = createLatest();
  const detailRun = createLatest();
  const manifestRun = createLatest();
  let inputs: PageInputs | null = null;
  let opened = 0;
  // The query parameter last applied to a fetched list; a manual selection wins until it changes.
  let appliedQuery: string | null = null;

  async function loadList(): Promise<void> {
    if (organizationId === null) return;
    const isCurrent = listRun.begin();
    const query = inputs?.queryWorkflow ?? null;
    model.set({ listError: null });
    try {
      const answer = await hub.getWorkflows(organizationId);
      if (!isCurrent()) return;
      const workflows = businessWorkflows(Array.isArray(answer) ? answer : []);
      let selected: string | null = null;
      if (query !== null && query !== appliedQuery) {
        selected = workflows.find((workflow) => workflow.id === query || workflow.slug === query)?.id ?? null;
        appliedQuery = query;
      }
      const current = state().selectedId;
      if (selected === null && current !== null && workflows.some((workflow) => workflow.id === current))
        selected = current;
      selected ??= workflows[0]?.id ?? null;
      model.set({ workflows });
      if (selected !== current) {
        model.set({ selectedId: selected });
        void loadDetail();
      }
    } catch (failure) {
      if (isCurrent()) model.set({ listError: errorDisplayText(failure, LIST_FAILED_MESSAGE) });
    }
  }

  async function loadDetail(): Promise<void> {
    const isCurrent = detailRun.begin();
    const id = state().selectedId;
    if (organizationId === null || id === null) {
      model.set({ detail: null, detailError: null });
      return;
    }
    // The detail of the same workflow stays on screen while it is fetched again.
    model.set({ detail: state().detail?.id === id ? state().detail : null, detailError: null });
    try {
      const detail = await hub.getWorkflow(id, organizationId);
      if (isCurrent()) model.set({ detail });
    } catch (failure) {
      if (isCurrent()) model.set({ detailError: errorDisplayText(failure, DETAIL_FAILED_MESSAGE) });
    }
  }

  async function loadManifest(): Promise<void> {
    const isCurrent = manifestRun.begin();
    if (organizationId === null || device === null) {
      model.set({ manifest: null, manifestLoading: false, manifestError: NO_DEVICE_MANIFEST_MESSAGE });
      return;
    }
    model.set({ manifestLoading: true });
    try {
      const manifest = await hub.getManifest<ReleaseManifest>({
        organization_id: organizationId,
        device_id: device.id,
        platform: device.platform,
        app_version: options.appVersion,
      });
      if (isCurrent()) model.set({ manifest, manifestLoading: false, manifestError: null });
    } catch (failure) {
      if (isCurrent()) {
        model.set({
          manifest: null,
          manifestLoading: false,
          manifestError: errorDisplayText(failure, MANIFEST_FAILED_MESSAGE),
        });
      }
    }
  }

  return {
    getState: model.getState,
    subscribe: model.subscribe,

    setInputs(next) {
      const previous = inputs;
      inputs = { ...next };
      const revised = previous === null || previous.syncRevision !== next.syncRevision;
      if (revised || previous.queryWorkflow !== next.queryWorkflow) void loadList();
      if (revised) {
        void loadDetail();
        void loadManifest();
      }
    },

    select(workflowId) {
      if (workflowId === state().selectedId) return;
      model.set({ selectedId: workflowId });
      void loadDetail();
    },

    async setSwitch(field, value) {
      const detail = state().detail;
      if (detail === null || organizationId === null || state().busy) return;
      const session = opened;
      model.set({ busy: true });
      try {
        const body =
          field === "enabled"
            ? { organization_id: organizationId, enabled: value }
            : { organization_id: organizationId, auto_update: value };
        const answer = await hub.updateWorkflowSettings(detail.id, body);
        if (session !== opened) return;
        const change = { enabled: answer.enabled, auto_update: answer.auto_update };
        const shown = state().detail;
        model.set({
          detail: shown?.id === detail.id ? { ...shown, ...change } : shown,
          workflows:
            state().workflows?.map((workflow) => (workflow.id === detail.id ? { ...workflow, ...change } : workflow)) ??
            null,
        });
        // A workflow turned on or off is delivered differently: fetch the manifest again.
        if (field === "enabled") void loadManifest();
      } catch {
        // A failed change is silent; the switch keeps its position.
      } finally {
        if (session === opened) model.set({ busy: false });
      }
    },

    replaceManifest(manifest) {
      manifestRun.invalidate();
      model.set({ manifest, manifestLoading: false, manifestError: null });
    },

    open() {
      const session = ++opened;
      return () => {
        if (session !== opened) return;
        opened += 1;
        listRun.invalidate();
        detailRun.invalidate();
        manifestRun.invalidate();
        // Opened again (the view remounted): everything is fetched anew.
        inputs = null;
        appliedQuery = null;
        model.set({ busy: false, manifestLoading: false });
      };
    },
  };
}
