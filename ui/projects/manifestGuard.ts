// The manifest refresh guard: right before a project is initialized the
// manifest is fetched again, and the release the user reviewed must still be
// the one delivered, for the same organization, device and projects root.
//
// Release content is compared through a canonical text of the workflow:
// objects' members sorted at every depth and download URLs left out, because
// the hub re-signs those links between two fetches of the same release.

import { CodedError } from "../lib/errors";
import type { ProjectsRootPolicy, ReleaseManifest, ReleaseWorkflow } from "../release/manifest";

/** A refreshed manifest that no longer matches what the user reviewed, or a context that changed. */
export class ProjectManifestRefreshError extends CodedError {
  constructor(code: string, message: string) {
    super("ProjectManifestRefreshError", code, message);
  }
}

export const MANIFEST_ORGANIZATION_MISMATCH = "MANIFEST_ORGANIZATION_MISMATCH";
export const MANIFEST_DEVICE_MISMATCH = "MANIFEST_DEVICE_MISMATCH";
export const MANIFEST_PROJECTS_ROOT_POLICY_CHANGED = "MANIFEST_PROJECTS_ROOT_POLICY_CHANGED";
export const MANIFEST_WORKFLOW_MISMATCH = "MANIFEST_WORKFLOW_MISMATCH";
export const MANIFEST_RELEASE_CHANGED = "MANIFEST_RELEASE_CHANGED";
export const MANIFEST_RELEASE_CONTENT_CHANGED = "MANIFEST_RELEASE_CONTENT_CHANGED";

const MESSAGES: Readonly<Record<string, string>> = {
  [MANIFEST_ORGANIZATION_MISMATCH]: "The refreshed Workflow belongs to another organization.",
  [MANIFEST_DEVICE_MISMATCH]: "The refreshed Workflow does not belong to this registered device.",
  [MANIFEST_PROJECTS_ROOT_POLICY_CHANGED]:
    "The organization projects root changed. Review the resolved project folder, then initialize again.",
  [MANIFEST_WORKFLOW_MISMATCH]: "The selected Workflow is no longer available in the refreshed manifest.",
  [MANIFEST_RELEASE_CHANGED]:
    "A new Workflow release is available. Review the refreshed project plan, then initialize again.",
  [MANIFEST_RELEASE_CONTENT_CHANGED]:
    "The refreshed release content does not match the project plan. Sync and review it before initializing.",
};

/** Guard failures after which the page shows the refreshed manifest's plan. */
export const REVIEW_AGAIN_CODES: ReadonlySet<string> = new Set([
  MANIFEST_RELEASE_CHANGED,
  MANIFEST_RELEASE_CONTENT_CHANGED,
  MANIFEST_PROJECTS_ROOT_POLICY_CHANGED,
  MANIFEST_WORKFLOW_MISMATCH,
]);

function refuse(code: string): never {
  throw new ProjectManifestRefreshError(code, MESSAGES[code] ?? code);
}

/** What the user reviewed, and for whom. */
export interface GuardExpectations {
  organizationId: string;
  deviceId: string;
  platform: string;
  workflowId: string;
  workflowSlug: string;
  /** The organization's projects-root policy as the reviewed manifest gave it. */
  projectsRootPolicy: ProjectsRootPolicy | null | undefined;
  /** The device keeps a root of its own choosing (`projectsPathSource` "device"); the policy then does not matter. */
  deviceKeepsOwnRoot: boolean;
}

function samePolicy(a: ProjectsRootPolicy | null | undefined, b: ProjectsRootPolicy | null | undefined): boolean {
  if (a === null || a === undefined || b === null || b === undefined) return (a ?? null) === (b ?? null);
  return a.base === b.base && a.relative_path === b.relative_path && a.apply === b.apply;
}

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (typeof value !== "object" || value === null) return value;
  const sorted: Record<string, unknown> = {};
  for (const name of Object.keys(value).sort()) {
    if (name === "download_url") continue;
    sorted[name] = canonical((value as Record<string, unknown>)[name]);
  }
  return sorted;
}

/** The release content of a workflow as comparable text; equal for a re-signed release. */
export function canonicalWorkflowText(workflow: ReleaseWorkflow): string {
  return JSON.stringify(
    canonical({
      id: workflow.id,
      slug: workflow.slug,
      version: workflow.version,
      release_id: workflow.release_id,
      files: workflow.files,
      initialization: workflow.initialization ?? null,
    }),
  );
}

const CONTENT_DIGEST = /^[0-9a-f]{64}$/;

/** The refreshed workflow, when the refreshed manifest still delivers exactly what was reviewed. */
export function guardRefreshedManifest(
  refreshed: ReleaseManifest,
  planned: ReleaseWorkflow,
  expectations: GuardExpectations,
): ReleaseWorkflow {
  if (refreshed.organization?.id !== expectations.organizationId) refuse(MANIFEST_ORGANIZATION_MISMATCH);
  if (refreshed.device?.id !== expectations.deviceId || refreshed.device?.platform !== expectations.platform) {
    refuse(MANIFEST_DEVICE_MISMATCH);
  }
  if (
    !expectations.deviceKeepsOwnRoot &&
    !samePolicy(refreshed.organization.projects_root_policy, expectations.projectsRootPolicy)
  ) {
    refuse(MANIFEST_PROJECTS_ROOT_POLICY_CHANGED);
  }
  const workflow = (refreshed.workflows ?? []).find(
    (candidate) => candidate.id === expectations.workflowId && candidate.slug === expectations.workflowSlug,
  );
  if (workflow === undefined) refuse(MANIFEST_WORKFLOW_MISMATCH);
  if ((workflow.release_id ?? null) !== (planned.release_id ?? null)) refuse(MANIFEST_RELEASE_CHANGED);
  const contentDigest = workflow.delivery_content_sha256;
  if (
    typeof contentDigest !== "string" ||
    !CONTENT_DIGEST.test(contentDigest) ||
    contentDigest !== planned.delivery_content_sha256 ||
    canonicalWorkflowText(workflow) !== canonicalWorkflowText(planned)
  ) {
    refuse(MANIFEST_RELEASE_CONTENT_CHANGED);
  }
  return workflow;
}
