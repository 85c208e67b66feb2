// How far each business workflow is on this device: the readiness status of a
// workflow from the hub's listing, the device's release manifest and the
// organization's project records, and the dashboard's summary of them.

import type { HubWorkflow } from "../hub/records";
import type { Tone } from "../lib/tone";
import type { ProjectInstanceRecord } from "../local/types";
import { sortNewestFirst } from "../projects/records";
import type { ReleaseManifest, ReleaseWorkflow } from "../release/manifest";
import type { SyncStatusState } from "./status";

export type ReadinessStatus =
  | "initialized"
  | "setup_needed"
  | "update_available"
  | "check_required"
  | "paused"
  | "setup_unavailable"
  | "status_unavailable";

export interface ReadinessPresentation {
  label: string;
  detail: string;
  tone: Tone;
  /** The text of a card's main action. */
  action: string;
}

/** Label, detail, tone and action text of each status (English translation keys). */
export const READINESS: Readonly<Record<ReadinessStatus, ReadinessPresentation>> = Object.freeze({
  initialized: {
    label: "Initialized",
    detail: "A local project exists. Open the workflow to check tools and continue work.",
    tone: "success",
    action: "Open workflow",
  },
  setup_needed: {
    label: "Setup needed",
    detail: "Create the first local project before starting this workflow.",
    tone: "warning",
    action: "Set up workflow",
  },
  update_available: {
    label: "Update available",
    detail: "The local project uses an older workflow version.",
    tone: "accent",
    action: "Review update",
  },
  check_required: {
    label: "Check required",
    detail: "This release does not declare the tools Vornix needs to verify.",
    tone: "warning",
    action: "Review workflow",
  },
  paused: {
    label: "Paused",
    detail: "This workflow is currently turned off.",
    tone: "neutral",
    action: "View workflow",
  },
  setup_unavailable: {
    label: "Setup unavailable",
    detail: "This release cannot create a local project yet.",
    tone: "warning",
    action: "View workflow",
  },
  status_unavailable: {
    label: "Status unavailable",
    detail: "Local project status could not be checked.",
    tone: "neutral",
    action: "View workflow",
  },
});

export type ListedWorkflow = Pick<HubWorkflow, "enabled" | "slug" | "current_version">;
export type ManifestWorkflowReadiness = Pick<ReleaseWorkflow, "version" | "initialization" | "required_tools">;

export interface ReadinessInput {
  workflow: ListedWorkflow;
  /** The matching workflow of the device's current release manifest, if any. */
  manifestWorkflow: ManifestWorkflowReadiness | null | undefined;
  /** The organization's project records (any workflow). */
  records: readonly ProjectInstanceRecord[];
  /** A manifest was loaded without error. */
  manifestAvailable: boolean;
  /** The project records are loaded for this organization without error. */
  recordsAvailable: boolean;
}

export interface WorkflowReadiness {
  status: ReadinessStatus;
  tone: Tone;
  projectCount: number;
  latestRecord: ProjectInstanceRecord | null;
  /** The manifest workflow's version, else the listed current version. */
  deliveredVersion: string | null;
}

export function workflowReadiness(input: ReadinessInput): WorkflowReadiness {
  const { workflow, manifestWorkflow } = input;
  const own = sortNewestFirst(input.records.filter((record) => record.workflowSlug === workflow.slug));
  const latestRecord = own[0] ?? null;
  const status = ((): ReadinessStatus => {
    if (!workflow.enabled) return "paused";
    if (!input.manifestAvailable || !input.recordsAvailable) return "status_unavailable";
    if (manifestWorkflow === null || manifestWorkflow === undefined || !manifestWorkflow.initialization) {
      return "setup_unavailable";
    }
    if (latestRecord === null) return "setup_needed";
    if (latestRecord.workflowVersion !== manifestWorkflow.version) return "update_available";
    if (manifestWorkflow.required_tools === undefined || manifestWorkflow.required_tools === null) {
      return "check_required";
    }
    return "initialized";
  })();
  const manifestVersion = manifestWorkflow?.version;
  return {
    status,
    tone: READINESS[status].tone,
    projectCount: own.length,
    latestRecord,
    deliveredVersion:
      typeof manifestVersion === "string" && manifestVersion !== ""
        ? manifestVersion
        : (workflow.current_version ?? null),
  };
}

/** The manifest workflow with the same id, else the same slug. */
export function findManifestWorkflow(
  manifest: Pick<ReleaseManifest, "workflows"> | null | undefined,
  workflow: { id: string; slug: string },
): ReleaseWorkflow | undefined {
  const workflows = Array.isArray(manifest?.workflows) ? manifest.workflows : [];
  return workflows.find((entry) => entry.id === workflow.id) ?? workflows.find((entry) => entry.slug === workflow.slug);
}

// ---------------------------------------------------------------------------
// Dashboard summary

export interface ReadinessCounts {
  total: number;
  initialized: number;
  paused: number;
  /** Neither initialized nor paused. */
  needAttention: number;
}

export function readinessCounts(statuses: readonly ReadinessStatus[]): ReadinessCounts {
  const initialized = statuses.filter((status) => status === "initialized").length;
  const paused = statuses.filter((status) => status === "paused").length;
  return { total: statuses.length, initialized, paused, needAttention: statuses.length - initialized - paused };
}

export interface SummaryHeadline {
  /** Translation key. */
  title: string;
  /** Value of the key's "{{count}}" placeholder, when it has one. */
  count?: number;
  tone: Tone;
}

/** The dashboard summary's title and tone: the first matching condition wins. */
export function summaryHeadline(sync: Pick<SyncStatusState, "status">, counts: ReadinessCounts): SummaryHeadline {
  if (sync.status === "failed") return { title: "Workflow sync needs attention.", tone: "danger" };
  if (sync.status === "syncing") return { title: "Refreshing workflow status...", tone: "accent" };
  if (counts.total === 0) return { title: "No workflows yet.", tone: "neutral" };
  if (counts.needAttention > 0) {
    return {
      title: counts.needAttention === 1 ? "{{count}} workflow needs attention." : "{{count}} workflows need attention.",
      count: counts.needAttention,
      tone: "warning",
    };
  }
  return { title: "All workflows are initialized.", tone: "success" };
}

/** "{{count}} project" for one, "{{count}} projects" otherwise. */
export function projectCountKey(count: number): string {
  return count === 1 ? "{{count}} project" : "{{count}} projects";
}

/** The workflow page link of a card: the slug, or the id when the slug is empty. */
export function workflowLink(workflow: { id: string; slug: string }): string {
  return `/workflows?workflow=${encodeURIComponent(workflow.slug !== "" ? workflow.slug : workflow.id)}`;
}
