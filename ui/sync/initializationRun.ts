// Running an initialization from the projects form: capture the context the
// user submitted in, fetch the manifest again and hold it to what the user
// reviewed, validate the request, then let the Gateway do the work or run
// the evidence initialization here, retrying once with a fresh manifest when
// a download link expired on the way.
//
// The scope test compares the session as the sync sees it (./scope.ts:
// authentication status, account, organization, device), the root-resolution
// generation and the effective backend with their values at the start; any
// change stops the run with INITIALIZATION_SCOPE_CHANGED, which the page
// shows as nothing.

import { isRefreshable } from "../release/artifacts";
import type { AuthState } from "../hub/authStore";
import type { GatewayClient } from "../local/gatewayClient";
import type { ManagedFileSystem, ProjectFileOperations, ProjectInstanceRecord, VersionStore } from "../local/types";
import type { ManagedDownload } from "./managedSync";
import { projectRecordId } from "../projects/records";
import type { MutationCheck } from "../projects/projectInstanceStore";
import { validateInitializationRequest } from "../projects/projectPaths";
import type { ReleaseManifest, ReleaseWorkflow } from "../release/manifest";
import type { ClientPlatform } from "../hub/deviceIdentity";
import type { EffectiveBackend } from "../local/effectiveBackend";
import type { ProjectsPathSource } from "../settings/settingsStore";
import type { ToolPaths } from "../release/targetTemplates";
import type { SyncHub } from "./runner";
import { gatewayInitializationBody, gatewayInitializationResult } from "./gatewayInitialization";
import type {
  EvidenceOutcome,
  InitializationResult,
  ProjectInitializationRequest,
  ProjectWriteFileSystem,
} from "../projects/initialization";
import { initializeWithEvidence, type EvidenceRunOptions } from "./initializeWithEvidence";
import { guardRefreshedManifest, ProjectManifestRefreshError, REVIEW_AGAIN_CODES } from "../projects/manifestGuard";
import { maskSecretValues } from "../projects/variables";
import { isSignedInForSync, sessionChanged } from "./scope";

export const INITIALIZATION_SCOPE_CHANGED = "INITIALIZATION_SCOPE_CHANGED";
export const SCOPE_CHANGED_MESSAGE =
  "Authentication, organization, device, or local backend changed while the project was preparing.";
export const NOT_REGISTERED_MESSAGE = "Sign in and register this device before initializing a project.";

/** The hub endpoints an initialization uses. */
export type InitializationHub = Pick<
  SyncHub,
  "getManifest" | "createSyncRun" | "patchSyncRun" | "postSyncItems" | "delegatedCredential" | "hubRootForDelegates"
>;

export interface InitializationRunContext {
  auth: { getState(): AuthState };
  /** Advanced by the projects form whenever it resolves the projects root anew. */
  rootGeneration: () => number;
  backend: () => EffectiveBackend;
  projectsPathSource: () => ProjectsPathSource;
  toolPaths: () => ToolPaths;
  platform: () => ClientPlatform;
  appVersion: string;
  /** The project file system for a projects root and backend. */
  projectFileSystem: (
    projectsRoot: string,
    backend: EffectiveBackend,
  ) => ProjectWriteFileSystem & Pick<ProjectFileOperations, "sha256">;
  hub: InitializationHub;
  gateway: Pick<GatewayClient, "initializeProject">;
  managedFileSystem: ManagedFileSystem;
  versionStore: VersionStore;
  download: ManagedDownload;
  /** The manifest and workflow whose plan the user reviewed. */
  reviewed: { manifest: ReleaseManifest; workflow: ReleaseWorkflow };
  /** Receives a refreshed manifest whose new plan the user must review before trying again. */
  replaceManifest?: (manifest: ReleaseManifest) => void;
  /** The record already kept under an id, so a second initialization of a folder keeps what it skips. */
  existingRecord?: (recordId: string) => ProjectInstanceRecord | null | undefined;
  /** Persists a new record (the project instance store's `upsert`); called with the run's scope test. */
  persist?: (record: ProjectInstanceRecord, check: MutationCheck) => Promise<unknown>;
  now?: () => Date;
}

interface Captured {
  organizationId: string;
  deviceId: string;
  platform: ClientPlatform;
  backend: EffectiveBackend;
  test: () => void;
}

function capture(context: InitializationRunContext): Captured {
  const session = context.auth.getState();
  if (!isSignedInForSync(session)) throw new Error(NOT_REGISTERED_MESSAGE);
  const generation = context.rootGeneration();
  const backend = context.backend();
  return {
    organizationId: session.organization!.id,
    deviceId: session.device!.id,
    platform: context.platform(),
    backend,
    test: () => {
      const changed =
        sessionChanged(context.auth.getState(), session) ||
        context.rootGeneration() !== generation ||
        context.backend() !== backend;
      if (changed) throw new ProjectManifestRefreshError(INITIALIZATION_SCOPE_CHANGED, SCOPE_CHANGED_MESSAGE);
    },
  };
}

/** True when the hub received valid evidence of a successful initialization. */
export function evidenceSucceeded(reporting: EvidenceOutcome | undefined): boolean {
  return (
    reporting?.enabled === true &&
    reporting.status === "succeeded" &&
    reporting.cloudRunStatus === "succeeded" &&
    reporting.evidenceValid === true
  );
}

/**
 * Initializes the project the user reviewed into `folder` below `projectsRoot`
 * with the full variables. Throws the guard's error (after handing the
 * refreshed manifest to `replaceManifest` when the plan must be reviewed
 * again) and INITIALIZATION_SCOPE_CHANGED when the context changed.
 */
export async function runInitialization(
  context: InitializationRunContext,
  projectsRoot: string,
  folder: string,
  variables: Readonly<Record<string, string>>,
): Promise<InitializationResult> {
  try {
    return await initializeInScope(context, capture(context), projectsRoot, folder, variables);
  } catch (error) {
    // Path errors quote folders built from the variables; a secret value is never shown.
    if (error instanceof Error) {
      const masked = maskSecretValues(error.message, variables);
      if (masked !== error.message)
        Object.defineProperty(error, "message", { value: masked, configurable: true, writable: true });
    }
    throw error;
  }
}

async function initializeInScope(
  context: InitializationRunContext,
  scope: Captured,
  projectsRoot: string,
  folder: string,
  variables: Readonly<Record<string, string>>,
): Promise<InitializationResult> {
  const deviceKeepsOwnRoot = context.projectsPathSource() === "device";
  const projectFs = context.projectFileSystem(projectsRoot, scope.backend);
  const toolPaths = context.toolPaths();
  const { reviewed } = context;

  const refreshed = async (
    planned: ReleaseWorkflow,
  ): Promise<{ manifest: ReleaseManifest; workflow: ReleaseWorkflow }> => {
    const manifest = await context.hub.getManifest<ReleaseManifest>({
      organization_id: scope.organizationId,
      device_id: scope.deviceId,
      platform: scope.platform,
      app_version: context.appVersion,
    });
    scope.test();
    try {
      const workflow = guardRefreshedManifest(manifest, planned, {
        organizationId: scope.organizationId,
        deviceId: scope.deviceId,
        platform: scope.platform,
        workflowId: reviewed.workflow.id,
        workflowSlug: reviewed.workflow.slug,
        projectsRootPolicy: reviewed.manifest.organization?.projects_root_policy,
        deviceKeepsOwnRoot,
      });
      return { manifest, workflow };
    } catch (error) {
      if (error instanceof ProjectManifestRefreshError && REVIEW_AGAIN_CODES.has(error.code))
        context.replaceManifest?.(manifest);
      throw error;
    }
  };

  let current = await refreshed(reviewed.workflow);
  scope.test();
  const request: ProjectInitializationRequest = {
    projectsRoot,
    projectRoot: folder,
    variables: { ...variables },
    conflictMode: "skip",
  };
  validateInitializationRequest(current.workflow, request);
  scope.test();

  let result: InitializationResult;
  if (scope.backend === "gateway") {
    const cloudAuth = await context.hub.delegatedCredential();
    scope.test();
    const body = gatewayInitializationBody({
      cloudBaseUrl: context.hub.hubRootForDelegates(),
      organizationId: scope.organizationId,
      deviceId: scope.deviceId,
      platform: scope.platform,
      appVersion: context.appVersion,
      cloudAuth,
      paths: context.toolPaths(),
      workflow: current.workflow,
      targetRoot: folder,
      variables,
    });
    result = gatewayInitializationResult(await context.gateway.initializeProject(body), variables);
  } else {
    const existing = context.existingRecord?.(projectRecordId(scope.organizationId, current.workflow.slug, folder));
    if (existing !== undefined && existing !== null) request.existingRecord = existing;
    const options: EvidenceRunOptions = {
      managedFileSystem: context.managedFileSystem,
      projectFileSystem: projectFs,
      versionStore: context.versionStore,
      download: context.download,
      toolPaths,
      hub: context.hub,
      appVersion: context.appVersion,
      scopeTest: scope.test,
      ...(context.now === undefined ? {} : { now: context.now }),
    };
    const attempt = (): Promise<InitializationResult> =>
      initializeWithEvidence(
        current.manifest,
        current.workflow,
        scope.organizationId,
        scope.deviceId,
        options,
        request,
      );
    try {
      result = await attempt();
    } catch (error) {
      if (!isRefreshable(error)) throw error;
      scope.test();
      current = await refreshed(current.workflow);
      scope.test();
      result = await attempt();
    }
  }

  scope.test();
  if (result.status === "succeeded" && result.record !== undefined && context.persist !== undefined) {
    await context.persist(result.record, scope.test);
    scope.test();
  }
  return result;
}
