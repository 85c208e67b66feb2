// The skills page's model: the organization's skill catalog, which versions
// the device's release manifest delivers for each skill, which versions the
// local version records hold, and the page's "Sync now".

import type { AuthState } from "../../hub/authStore";
import type { DisplayText } from "../../i18n/displayText";
import type { HubClient } from "../../hub/hubClient";
import { errorDisplayText } from "../../lib/errors";
import type { VersionRecord, VersionStore } from "../../local/types";
import { versionText } from "../../components/relativeTime";
import type { ReleaseManifest } from "../../release/manifest";
import type { SyncStatusState } from "../../sync/status";
import type { Tone } from "../../lib/tone";
import { businessWorkflows } from "../../release/toolboxWorkflows";
import { createLatest, createModelState, type ModelStore } from "../../lib/modelState";
import { pageMessage, type PageMessage, type ShownText } from "../../components/pageText";

// ---------------------------------------------------------------------------
// Catalog

/** A skill as the page keeps it: the hub's catalog entry without its per-workflow fields. */
export interface Skill {
  id: string;
  slug: string;
  name: string;
  description: string;
  current_version: string | null;
  supported_tools: string[];
  input_requirements: string | null;
  output_description: string | null;
}

/** A catalog entry as the hub lists it: once per workflow that bundles the skill. */
export interface HubSkillEntry extends Skill {
  workflow_id?: string | null;
  enabled_by_default?: boolean;
}

/** The first entry of each skill id, without `workflow_id` and `enabled_by_default`. */
export function uniqueSkills(entries: readonly HubSkillEntry[]): Skill[] {
  const seen = new Set<string>();
  const skills: Skill[] = [];
  for (const entry of entries) {
    if (seen.has(entry.id)) continue;
    seen.add(entry.id);
    const { workflow_id: _workflow, enabled_by_default: _default, ...skill } = entry;
    skills.push(skill);
  }
  return skills;
}

/** The badge text of a supported tool. */
export function supportedToolLabel(tool: string): string {
  return tool === "claude_code" ? "Claude Code" : "Codex";
}

// ---------------------------------------------------------------------------
// Delivery

export type InstallStatus = "installed" | "update_available" | "not_installed" | "unknown";
export type DeliveryStatus = InstallStatus | "partial" | "not_delivered";

/** One business workflow of the manifest that delivers the skill. */
export interface SkillUsage {
  workflowId: string;
  workflowSlug: string;
  workflowName: string;
  workflowVersion: string;
  /** The skill version this workflow delivers. */
  deliveredVersion: string;
  enabledByDefault: boolean;
  installStatus: InstallStatus;
  installedVersion: string | null;
}

export interface SkillDelivery {
  status: DeliveryStatus;
  /** Null without a manifest. */
  usage: SkillUsage[] | null;
  /** Distinct, in order of first appearance. */
  deliveredVersions: string[];
  installedVersions: string[];
  /** Set only when exactly one version is delivered. */
  deliveredVersion: string | null;
  /** Set only when every usage is installed, all at one version. */
  installedVersion: string | null;
}

const distinct = (values: readonly string[]): string[] => [...new Set(values)];

/**
 * Where the manifest delivers the skill and what the records hold of it.
 * `records` is null when the version records could not be read.
 */
export function skillDelivery(
  skill: Pick<Skill, "id" | "slug">,
  manifest: Pick<ReleaseManifest, "workflows"> | null,
  records: readonly VersionRecord[] | null,
): SkillDelivery {
  if (manifest === null) {
    return {
      status: "unknown",
      usage: null,
      deliveredVersions: [],
      installedVersions: [],
      deliveredVersion: null,
      installedVersion: null,
    };
  }
  const usage: SkillUsage[] = [];
  const slugs = new Set<string>();
  for (const workflow of businessWorkflows(Array.isArray(manifest.workflows) ? manifest.workflows : [])) {
    const delivered = (workflow.skills ?? []).find((entry) => entry.id === skill.id || entry.slug === skill.slug);
    if (delivered === undefined || slugs.has(workflow.slug)) continue;
    slugs.add(workflow.slug);
    const record = records?.find((entry) => entry.workflowSlug === workflow.slug);
    const installed = record?.skillVersions?.[skill.slug];
    const installedVersion = records !== null && typeof installed === "string" && installed !== "" ? installed : null;
    usage.push({
      workflowId: workflow.id,
      workflowSlug: workflow.slug,
      workflowName: workflow.name,
      workflowVersion: workflow.version,
      deliveredVersion: delivered.version,
      enabledByDefault: delivered.enabled_by_default === true,
      installStatus:
        records === null
          ? "unknown"
          : installedVersion === null
            ? "not_installed"
            : installedVersion === delivered.version
              ? "installed"
              : "update_available",
      installedVersion,
    });
  }
  const deliveredVersions = distinct(usage.map((entry) => entry.deliveredVersion));
  const installedVersions = distinct(
    usage.flatMap((entry) => (entry.installedVersion === null ? [] : [entry.installedVersion])),
  );
  const installedCount = usage.filter((entry) => entry.installedVersion !== null).length;
  const allInstalled = usage.length > 0 && installedCount === usage.length;
  const status = ((): DeliveryStatus => {
    if (usage.length === 0) return "not_delivered";
    if (records === null) return "unknown";
    if (installedCount === 0) return "not_installed";
    if (!allInstalled) return "partial";
    return usage.some((entry) => entry.installStatus === "update_available") ? "update_available" : "installed";
  })();
  return {
    status,
    usage,
    deliveredVersions,
    installedVersions,
    deliveredVersion: deliveredVersions.length === 1 ? (deliveredVersions[0] ?? null) : null,
    installedVersion: allInstalled && installedVersions.length === 1 ? (installedVersions[0] ?? null) : null,
  };
}

export interface StatusPresentation {
  /** Translation key. */
  label: string;
  tone: Tone;
}

export const DELIVERY_STATUS: Readonly<Record<DeliveryStatus, StatusPresentation>> = Object.freeze({
  installed: { label: "Installed", tone: "success" },
  partial: { label: "Partially installed", tone: "accent" },
  update_available: { label: "Update ready", tone: "accent" },
  not_installed: { label: "Not installed", tone: "warning" },
  not_delivered: { label: "Not delivered", tone: "neutral" },
  unknown: { label: "Status unavailable", tone: "neutral" },
});

/** Every status badge while the delivery data loads. */
export const CHECKING: StatusPresentation = Object.freeze({ label: "Checking", tone: "neutral" });

const versionList = (versions: readonly string[]): string => versions.map(versionText).join(", ");

/** The meta line of a skill's list row. */
export function skillRowMeta(
  skill: Pick<Skill, "current_version">,
  delivery: SkillDelivery,
  loading: boolean,
): DisplayText {
  if (loading) return { key: "Checking delivery" };
  if (delivery.deliveredVersions.length > 0) {
    return { key: "Delivered {{version}}", values: { version: versionList(delivery.deliveredVersions) } };
  }
  return { key: "Catalog {{version}}", values: { version: versionText(skill.current_version) } };
}

export interface DeliveryFacts {
  deliveredVersions: ShownText;
  installedVersions: ShownText;
  businessWorkflows: ShownText;
}

/** The detail's "Delivered versions", "Installed versions" and "Business Workflows" values. */
export function deliveryFacts(delivery: SkillDelivery, loading: boolean): DeliveryFacts {
  const checking = { key: "Checking" };
  if (loading) return { deliveredVersions: checking, installedVersions: checking, businessWorkflows: checking };
  const unavailable = { key: "Status unavailable" };
  /** The versions, else the status word when the delivery has that status. */
  const versionsOr = (versions: readonly string[], status: DeliveryStatus): ShownText =>
    versions.length > 0
      ? { text: versionList(versions) }
      : delivery.status === status
        ? { key: DELIVERY_STATUS[status].label }
        : unavailable;
  return {
    deliveredVersions: versionsOr(delivery.deliveredVersions, "not_delivered"),
    installedVersions: versionsOr(delivery.installedVersions, "not_installed"),
    businessWorkflows: delivery.usage === null ? unavailable : { text: String(delivery.usage.length) },
  };
}

/** The parts of a usage line, joined with " · " for display. */
export function usageLineParts(entry: SkillUsage): DisplayText[] {
  const installed: DisplayText =
    entry.installedVersion !== null
      ? { key: "Installed {{version}}", values: { version: versionText(entry.installedVersion) } }
      : entry.installStatus === "unknown"
        ? { key: "Installed status unavailable" }
        : { key: "Not installed" };
  return [
    { key: "Workflow {{version}}", values: { version: versionText(entry.workflowVersion) } },
    { key: "Delivered {{version}}", values: { version: versionText(entry.deliveredVersion) } },
    installed,
  ];
}

/** The workflow page, opened on the usage's workflow. */
export function usageLink(entry: Pick<SkillUsage, "workflowSlug">): string {
  return `/workflows?workflow=${encodeURIComponent(entry.workflowSlug)}`;
}

// ---------------------------------------------------------------------------
// The model

export const NO_DEVICE_MESSAGE = "Device registration is required to load delivered Skill versions.";

export interface SkillsServices {
  auth: ModelStore<Pick<AuthState, "organization" | "device">>;
  hub: Pick<HubClient, "getSkills" | "getManifest">;
  versions: Pick<VersionStore, "list">;
  /** The managed-file sync alone, without project delivery. */
  syncManagedFiles: () => Promise<void>;
  syncStatus: { getState(): Pick<SyncStatusState, "status" | "errorMessage"> };
  appVersion: string;
}

export interface SkillsState {
  /** Null until the organization's list has arrived. */
  skills: Skill[] | null;
  listError: string | null;
  selectedId: string | null;
  deliveryLoading: boolean;
  manifest: ReleaseManifest | null;
  /** Null when not read (no device) or unreadable. */
  records: VersionRecord[] | null;
  deliveryError: string | null;
  localError: string | null;
  syncing: boolean;
  message: PageMessage | null;
}

export interface SkillsModel extends ModelStore<SkillsState> {
  /** Starts following the signed-in scope and loads; returns the function that closes the page. */
  open(): () => void;
  select(skillId: string): void;
  syncNow(): Promise<void>;
}

const INITIAL: SkillsState = {
  skills: null,
  listError: null,
  selectedId: null,
  deliveryLoading: true,
  manifest: null,
  records: null,
  deliveryError: null,
  localError: null,
  syncing: false,
  message: null,
};

export function createSkillsModel(services: SkillsServices): SkillsModel {
  const state = createModelState<SkillsState>(INITIAL);
  const pageOpen = createLatest();
  const listLoad = createLatest();
  const deliveryLoad = createLatest();
  let isOpen: () => boolean = () => false;
  let organizationId: string | null = null;
  let deviceId: string | null = null;

  const scope = () => {
    const { organization, device } = services.auth.getState();
    return { organizationId: organization?.id ?? null, device: device ?? null };
  };

  const loadList = async (): Promise<void> => {
    const current = listLoad.begin();
    const { organizationId: organization } = scope();
    if (organization === null) return;
    try {
      const skills = uniqueSkills(await services.hub.getSkills<HubSkillEntry>(organization));
      if (!current()) return;
      const selectedId = state.getState().selectedId ?? skills[0]?.id ?? null;
      state.set({ skills, listError: null, selectedId });
    } catch (failure) {
      if (current()) state.set({ listError: errorDisplayText(failure, "Failed to load") });
    }
  };

  const loadDelivery = async (): Promise<void> => {
    const current = deliveryLoad.begin();
    state.set({ deliveryLoading: true, deliveryError: null, localError: null });
    const { organizationId: organization, device } = scope();
    if (organization === null || device === null) {
      state.set({
        deliveryLoading: false,
        manifest: null,
        records: null,
        deliveryError: organization === null ? null : NO_DEVICE_MESSAGE,
      });
      return;
    }
    const [manifest, records] = await Promise.allSettled([
      services.hub.getManifest<ReleaseManifest>({
        organization_id: organization,
        device_id: device.id,
        platform: device.platform,
        app_version: services.appVersion,
      }),
      services.versions.list(),
    ]);
    if (!current()) return;
    state.set({
      deliveryLoading: false,
      manifest: manifest.status === "fulfilled" ? manifest.value : null,
      deliveryError:
        manifest.status === "rejected"
          ? errorDisplayText(manifest.reason, "Couldn't load delivered Skill versions.")
          : null,
      records: records.status === "fulfilled" ? records.value : null,
      localError:
        records.status === "rejected"
          ? errorDisplayText(records.reason, "Couldn't load installed Skill versions from the Local Gateway.")
          : null,
    });
  };

  /** Reloads what the scope change touches: the delivery always, the list when the organization changed. */
  const followScope = (force: boolean): void => {
    const next = scope();
    const nextDevice = next.device?.id ?? null;
    const organizationChanged = next.organizationId !== organizationId;
    if (!force && !organizationChanged && nextDevice === deviceId) return;
    organizationId = next.organizationId;
    deviceId = nextDevice;
    if (organizationChanged) state.set({ skills: null, listError: null, selectedId: null });
    if (force || organizationChanged) void loadList();
    void loadDelivery();
  };

  return {
    getState: state.getState,
    subscribe: state.subscribe,
    open() {
      isOpen = pageOpen.begin();
      const unsubscribe = services.auth.subscribe(() => followScope(false));
      followScope(true);
      return () => {
        unsubscribe();
        pageOpen.invalidate();
        listLoad.invalidate();
        deliveryLoad.invalidate();
      };
    },
    select(skillId) {
      state.set({ selectedId: skillId });
    },
    async syncNow() {
      if (state.getState().syncing) return;
      const stillOpen = isOpen;
      state.set({ syncing: true, message: null });
      let message: PageMessage;
      try {
        await services.syncManagedFiles();
        await loadDelivery();
        const sync = services.syncStatus.getState();
        message =
          sync.status === "failed"
            ? pageMessage("warning", sync.errorMessage || "Sync finished with errors; Skill status was refreshed.")
            : pageMessage("success", "Sync finished; installed Skill versions were refreshed.");
      } catch (failure) {
        message = pageMessage("danger", errorDisplayText(failure, "Skill sync failed."));
      }
      if (stillOpen()) state.set({ syncing: false, message });
    },
  };
}
