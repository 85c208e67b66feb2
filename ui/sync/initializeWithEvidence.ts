// A project initialization the hub can verify: preflight every artifact,
// open a hub verification run, install and deep-verify the release's managed
// files, write the project, then report which files landed with which
// digests. A scope change anywhere throws; the run is then left to the
// scope that replaced it. Any other failure after the run was opened
// finishes the run as failed before the error is passed on.

import { errorDisplayText } from "../lib/errors";
import type { ManagedFileSystem, ProjectFileOperations, VersionStore } from "../local/types";
import { runManagedSync, type ManagedDownload } from "./managedSync";
import type { SyncResult } from "../local/types";
import { planInitialization } from "../projects/projectPaths";
import type { ReleaseManifest, ReleaseWorkflow } from "../release/manifest";
import type { ToolPaths } from "../release/targetTemplates";
import {
  finishFailedRun,
  PROJECT_INITIALIZATION_TRIGGER,
  PROJECT_SCOPE,
  reportEvidence,
  type EvidenceContext,
  type EvidenceHub,
} from "./initializationEvidence";
import {
  initializeProject,
  unwrittenResult,
  type EvidenceOutcome,
  type InitializationResult,
  type ProjectInitializationRequest,
  type ProjectWriteFileSystem,
} from "../projects/initialization";
import { preflightArtifacts } from "../projects/preflight";
import { maskSecretValues } from "../projects/variables";

export const RUN_CREATE_FAILED = "SYNC_RUN_CREATE_FAILED";
export const RUN_NOT_CREATED_MESSAGE = "Cloud verification run was not created.";
export const MANAGED_INSTALL_FAILED_MESSAGE = "Managed release files could not be installed and verified.";

export interface EvidenceRunOptions {
  managedFileSystem: ManagedFileSystem;
  projectFileSystem: ProjectWriteFileSystem & Pick<ProjectFileOperations, "sha256">;
  versionStore: VersionStore;
  download: ManagedDownload;
  /** The tool folders, taken once by the caller. */
  toolPaths: ToolPaths;
  hub: EvidenceHub;
  /** The running app version, reported with the run. */
  appVersion: string;
  /** Throws when the initialization's context changed. */
  scopeTest?: () => void;
  now?: () => Date;
}

function failedEvidence(errorCode: string, errorMessage: string): EvidenceOutcome {
  return { enabled: true, status: "failed", errorCode, errorMessage, cloudRunStatus: null, evidenceValid: null };
}

/** Preflights, opens the verification run, installs the release, writes the project and reports the evidence. */
export async function initializeWithEvidence(
  manifest: ReleaseManifest,
  workflow: ReleaseWorkflow,
  organizationId: string,
  deviceId: string,
  options: EvidenceRunOptions,
  request: ProjectInitializationRequest,
): Promise<InitializationResult> {
  const scopeTest = options.scopeTest ?? (() => undefined);
  const now = options.now ?? (() => new Date());
  const projectFs = options.projectFileSystem;

  scopeTest();
  const plan = await planInitialization(workflow, projectFs, request);
  scopeTest();
  const download = await preflightArtifacts(workflow, options.download, scopeTest);

  // The verification run; without one the initialization still goes on.
  let runId: string | null = null;
  let runFailure: EvidenceOutcome | null = null;
  const startedAt = now().toISOString();
  scopeTest();
  try {
    const created = await options.hub.createSyncRun({
      organization_id: organizationId,
      device_id: deviceId,
      manifest_snapshot_id: manifest.manifest_snapshot_id,
      status: "started",
      client_app_version: options.appVersion,
      started_at: startedAt,
      diagnostics: {
        trigger: PROJECT_INITIALIZATION_TRIGGER,
        operation: PROJECT_INITIALIZATION_TRIGGER,
        workflow_slug: workflow.slug,
        project_scope: PROJECT_SCOPE,
      },
    });
    runId = typeof created?.id === "string" && created.id !== "" ? created.id : null;
  } catch (error) {
    scopeTest();
    runFailure = failedEvidence(RUN_CREATE_FAILED, maskSecretValues(errorDisplayText(error), request.variables));
  }
  scopeTest();

  const evidence = (id: string): EvidenceContext => ({
    hub: options.hub,
    runId: id,
    workflow,
    projectRoot: request.projectRoot,
    managedFileSystem: options.managedFileSystem,
    projectFileSystem: projectFs,
    scopeTest,
    now,
    variables: request.variables,
  });

  try {
    const sync: SyncResult = await runManagedSync(
      { ...manifest, workflows: [workflow] },
      {
        fileSystem: options.managedFileSystem,
        versionStore: options.versionStore,
        download,
        paths: options.toolPaths,
        mode: "deep",
        canCommit: () => {
          scopeTest();
          return true;
        },
        now: () => now().toISOString(),
      },
    );
    scopeTest();

    const failed = sync.results.find((result) => result.workflowSlug === workflow.slug && result.status === "failed");
    const result: InitializationResult =
      failed !== undefined
        ? unwrittenResult(
            "failed",
            plan,
            failed.errorCode || "SYNC_FAILED",
            maskSecretValues(failed.errorMessage || MANAGED_INSTALL_FAILED_MESSAGE, request.variables),
          )
        : await initializeProject(
            workflow,
            { fileSystem: projectFs, download, now, scopeTest },
            request,
            organizationId,
          );
    scopeTest();

    const reporting =
      runId !== null
        ? await reportEvidence(evidence(runId), sync, result)
        : (runFailure ?? failedEvidence(RUN_CREATE_FAILED, RUN_NOT_CREATED_MESSAGE));
    scopeTest();
    return { ...result, cloudSyncRunId: runId, manifestSnapshotId: manifest.manifest_snapshot_id, reporting };
  } catch (error) {
    scopeTest();
    if (runId !== null) await finishFailedRun(evidence(runId), error);
    throw error;
  }
}
