// Project initialization delegated to the local Gateway: the request body of
// POST /v1/projects/init and the answer read back as an initialization
// result. The Gateway guards the manifest, writes the project and reports
// the evidence itself; the client only checks the answer's shape.

import type { DelegatedCredential } from "../hub/records";
import type { InitializationPlan } from "../projects/projectPaths";
import { isValidProjectRecord } from "../projects/records";
import type { ReleaseWorkflow } from "../release/manifest";
import type { ToolPaths } from "../release/targetTemplates";
import type { EvidenceOutcome, InitializationResult, InitializationStatus } from "../projects/initialization";
import { maskSecretValues } from "../projects/variables";

export const UNEXPECTED_ANSWER_MESSAGE = "The Gateway sent an unexpected project initialization answer.";

export interface GatewayInitializationRequest {
  cloudBaseUrl: string;
  organizationId: string;
  deviceId: string;
  platform: string;
  appVersion: string;
  cloudAuth: DelegatedCredential;
  paths: ToolPaths;
  workflow: ReleaseWorkflow;
  /** The project folder. */
  targetRoot: string;
  variables: Readonly<Record<string, string>>;
}

/** The body of POST /v1/projects/init. */
export function gatewayInitializationBody(request: GatewayInitializationRequest): Record<string, unknown> {
  return {
    cloudBaseUrl: request.cloudBaseUrl,
    organizationId: request.organizationId,
    deviceId: request.deviceId,
    platform: request.platform,
    appVersion: request.appVersion,
    cloudAuth: request.cloudAuth,
    paths: request.paths,
    workflowSlug: request.workflow.slug,
    expectedWorkflowId: request.workflow.id,
    expectedReleaseId: request.workflow.release_id ?? null,
    expectedDeliveryContentSha256: request.workflow.delivery_content_sha256 ?? null,
    targetRoot: request.targetRoot,
    variables: { ...request.variables },
    conflictMode: "skip",
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

const STATUSES: ReadonlySet<string> = new Set(["succeeded", "blocked", "failed"]);

function outcomeOf(value: unknown, variables: Readonly<Record<string, string>>): EvidenceOutcome | undefined {
  if (!isObject(value)) return undefined;
  const cloudRunStatus = value.cloudRunStatus;
  const evidenceValid = value.evidenceValid;
  return {
    enabled: true,
    status: value.status === "succeeded" ? "succeeded" : "failed",
    errorCode: textOrNull(value.errorCode),
    errorMessage: maskSecretValues(textOrNull(value.errorMessage), variables),
    cloudRunStatus: cloudRunStatus === "succeeded" || cloudRunStatus === "failed" ? cloudRunStatus : null,
    evidenceValid: typeof evidenceValid === "boolean" ? evidenceValid : null,
  };
}

/** The Gateway's answer as an initialization result; an answer without a status and plan is refused. */
export function gatewayInitializationResult(
  answer: unknown,
  variables: Readonly<Record<string, string>>,
): InitializationResult {
  if (
    !isObject(answer) ||
    typeof answer.status !== "string" ||
    !STATUSES.has(answer.status) ||
    !isObject(answer.plan)
  ) {
    throw new Error(UNEXPECTED_ANSWER_MESSAGE);
  }
  const result: InitializationResult = {
    status: answer.status as InitializationStatus,
    plan: answer.plan as unknown as InitializationPlan,
    createdDirectories: list(answer.createdDirectories),
    writtenFiles: list(answer.writtenFiles),
    skippedFiles: list(answer.skippedFiles),
  };
  if (isValidProjectRecord(answer.record)) result.record = answer.record;
  const errorCode = textOrNull(answer.errorCode);
  const errorMessage = textOrNull(answer.errorMessage);
  if (errorCode !== null) result.errorCode = errorCode;
  if (errorMessage !== null) result.errorMessage = maskSecretValues(errorMessage, variables);
  if ("cloudSyncRunId" in answer) result.cloudSyncRunId = textOrNull(answer.cloudSyncRunId);
  if (typeof answer.manifestSnapshotId === "string") result.manifestSnapshotId = answer.manifestSnapshotId;
  const reporting = outcomeOf(answer.reporting, variables);
  if (reporting !== undefined) result.reporting = reporting;
  return result;
}
