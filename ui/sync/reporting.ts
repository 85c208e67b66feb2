// What the hub and the user get to see of a sync: the fixed, code-prefixed sync
// messages (with the request id kept as a suffix), the codes that may be
// reported, the location placeholders that stand in for local folders, the
// redaction of local paths from any reported text, and the items of a hub sync
// run. Nothing sent to the hub contains a local absolute path.

import { isApiError } from "../hub/apiError";
import { messageOf } from "../lib/errors";
import type { EffectiveBackend } from "../local/effectiveBackend";
import type { SyncResult, WorkflowFileResult, WorkflowResult } from "../local/types";
import { releaseFileIndex, type ReleaseFile, type ReleaseManifest, type ReleaseWorkflow } from "../release/manifest";
import {
  MANAGED_PLACEHOLDERS,
  isSafeRelativeText,
  managedTemplateRest,
  toolFolders,
  type ToolPaths,
} from "../release/targetTemplates";

// ---------------------------------------------------------------------------
// Sync messages

export const SYNC_MESSAGES: Readonly<Record<string, string>> = Object.freeze({
  GATEWAY_NOT_PAIRED:
    "GATEWAY_NOT_PAIRED: Local Gateway is not paired. Open Settings and finish Gateway setup before syncing.",
  GATEWAY_UNREACHABLE:
    "GATEWAY_UNREACHABLE: Local Gateway is not reachable. Start Vornix Gateway on this computer, then retry sync.",
  ORG_SUSPENDED:
    "ORG_SUSPENDED: This organization is suspended. Ask your organization administrator to reactivate it before syncing.",
  AUTH_EXPIRED: "AUTH_EXPIRED: Your sign-in has expired. Sign in again before syncing.",
  CLIENT_VERSION_TOO_OLD:
    "CLIENT_VERSION_TOO_OLD: This Vornix App version is too old. Install the required update before syncing.",
  RELEASE_NOT_FOUND:
    "RELEASE_NOT_FOUND: No deliverable workflow release is available. Ask your organization administrator to promote or pin a release.",
  WORKFLOW_NOT_ENTITLED: "WORKFLOW_NOT_ENTITLED: This account is not authorized for the requested workflow.",
  WORKFLOW_DISABLED: "WORKFLOW_DISABLED: This workflow is disabled for your organization.",
});

/** Codes recognized in the text of errors that are not hub errors, in this order. */
const CODES_FOUND_IN_TEXT = [
  "ORG_SUSPENDED",
  "AUTH_EXPIRED",
  "CLIENT_VERSION_TOO_OLD",
  "RELEASE_NOT_FOUND",
  "WORKFLOW_NOT_ENTITLED",
  "WORKFLOW_DISABLED",
] as const;

const REQUEST_ID_CHARACTERS = /^[A-Za-z0-9._:-]{1,128}$/;
const REQUEST_ID_IN_TEXT = /request_id=([A-Za-z0-9._:-]+)/;
const NETWORK_FAILURE_TEXT = /failed to fetch|networkerror|load failed/i;

function wholeWord(word: string): RegExp {
  return new RegExp(`(?<![A-Za-z0-9_])${word}(?![A-Za-z0-9_])`);
}

function requestIdOf(error: unknown, text: string): string | undefined {
  const candidate = isApiError(error) ? error.requestId : REQUEST_ID_IN_TEXT.exec(text)?.[1];
  if (typeof candidate !== "string") return undefined;
  const trimmed = candidate.trim();
  return REQUEST_ID_CHARACTERS.test(trimmed) ? trimmed : undefined;
}

/** The fixed, code-prefixed text the user sees for a sync error. */
export function syncMessage(error: unknown, backend: EffectiveBackend): string {
  const text = messageOf(error, "Sync failed");
  const requestId = requestIdOf(error, text);
  const code = isApiError(error)
    ? error.code
    : CODES_FOUND_IN_TEXT.find((candidate) => wholeWord(candidate).test(text));
  const fixed = code === undefined ? undefined : SYNC_MESSAGES[code];
  if (fixed !== undefined) return requestId === undefined ? fixed : `${fixed} [request_id=${requestId}]`;
  if (backend === "gateway") {
    if (/pairing token/i.test(text) || wholeWord("UNAUTHORIZED").test(text)) return SYNC_MESSAGES.GATEWAY_NOT_PAIRED!;
    const networkTypeError = error instanceof TypeError && /fetch|network/i.test(text);
    if (networkTypeError || NETWORK_FAILURE_TEXT.test(text)) return SYNC_MESSAGES.GATEWAY_UNREACHABLE!;
  }
  return text;
}

/** True for the messages that send the user to the Gateway settings. */
export function needsGatewaySetup(message: string | null | undefined): boolean {
  return (
    typeof message === "string" &&
    (message.startsWith("GATEWAY_NOT_PAIRED:") || message.startsWith("GATEWAY_UNREACHABLE:"))
  );
}

/** The first failed workflow's code and message, or undefined when none failed. */
export function firstFailure(result: SyncResult): { code: string; message: string } | undefined {
  const failed = result.results.find((workflow) => workflow.status === "failed");
  if (failed === undefined) return undefined;
  return { code: failed.errorCode || "SYNC_FAILED", message: failed.errorMessage || "Sync failed" };
}

// ---------------------------------------------------------------------------
// Reportable codes

export const REPORTABLE_ERROR_CODES: ReadonlySet<string> = new Set([
  "AUTH_EXPIRED",
  "ORG_SUSPENDED",
  "WORKFLOW_NOT_ENTITLED",
  "WORKFLOW_DISABLED",
  "RELEASE_NOT_FOUND",
  "CLIENT_VERSION_TOO_OLD",
  "MCP_AUTH_MISSING",
  "UNSUPPORTED_PLATFORM",
  "CHECKSUM_MISMATCH",
  "LOCAL_PATH_NOT_WRITABLE",
]);

const LEADING_CODE = /^([A-Z][A-Z0-9_]*):/;

/** The code sent to the hub: only codes of the reportable list, else null. */
export function reportableCode(code: string | null | undefined, message: string | null | undefined): string | null {
  if (typeof code === "string" && REPORTABLE_ERROR_CODES.has(code)) return code;
  const leading = typeof message === "string" ? LEADING_CODE.exec(message)?.[1] : undefined;
  return leading !== undefined && REPORTABLE_ERROR_CODES.has(leading) ? leading : null;
}

// ---------------------------------------------------------------------------
// Location placeholders and report locators

export const LOCAL_PATH_PLACEHOLDER = "{local_path}";
export const UNRESOLVED_LOCATOR = "unresolved";

/** Where a managed file is said to be, in terms the hub may see. */
export function reportLocator(template: string | null | undefined, logicalPath: string | null | undefined): string {
  const trimmed = (template ?? "").trim();
  if (MANAGED_PLACEHOLDERS.includes(trimmed)) return trimmed;
  if (managedTemplateRest(trimmed) !== undefined) return trimmed;
  const relative = (logicalPath ?? "").replace(/\\/g, "/").replace(/^\/+/, "");
  return isSafeRelativeText(relative) ? relative : UNRESOLVED_LOCATOR;
}

/** A local path and the placeholder that replaces it in reported texts. */
export interface ReportLocator {
  localPath: string;
  placeholder: string;
}

export function toolPathLocators(paths: ToolPaths): ReportLocator[] {
  return toolFolders(paths).map(({ placeholder, path }) => ({ localPath: path, placeholder }));
}

function findWorkflow(manifest: ReleaseManifest | null | undefined, slug: string): ReleaseWorkflow | undefined {
  return manifest?.workflows?.find((workflow) => workflow.slug === slug);
}

function findReleaseFile(workflow: ReleaseWorkflow | undefined, file: WorkflowFileResult): ReleaseFile | undefined {
  if (workflow === undefined) return undefined;
  const { byId, byPath } = releaseFileIndex(workflow);
  const found =
    file.releaseFileId === undefined || file.releaseFileId === null ? undefined : byId.get(file.releaseFileId);
  return found ?? byPath.get(file.logicalPath);
}

/** The tool paths, then every file's target path of the result, each with its placeholder form. */
export function runLocators(
  paths: ToolPaths,
  result: SyncResult | null,
  manifest: ReleaseManifest | null,
): ReportLocator[] {
  const locators = toolPathLocators(paths);
  for (const workflowResult of result?.results ?? []) {
    const workflow = findWorkflow(manifest, workflowResult.workflowSlug);
    for (const file of workflowResult.files) {
      const template = findReleaseFile(workflow, file)?.target_path_template;
      locators.push({ localPath: file.targetPath, placeholder: reportLocator(template, file.logicalPath) });
    }
  }
  return locators;
}

// ---------------------------------------------------------------------------
// Redaction

const NETWORK_TEXT =
  /(?:https?|wss?):\/\/[^\s"'<>]+|(?<![A-Za-z0-9_])(?:GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS)\s+\/[^\s"'<>]*/gi;
const LOCAL_PATH = /(?<![A-Za-z0-9_.~\-}])(?:~[/\\]|\\\\|[A-Za-z]:[/\\]|\/)[^;\n\r"'\])；”’】）」』]*/g;

function replaceAll(text: string, search: string, replacement: string): string {
  return text.split(search).join(replacement);
}

/**
 * A text fit to send to the hub: known local folders become their
 * placeholders, URLs and "METHOD /path" requests stay, and any other local
 * path becomes "{local_path}" up to the next terminator. No text gives null.
 */
export function redact(text: string | null | undefined, locators: readonly ReportLocator[]): string | null {
  if (text === null || text === undefined || text === "") return null;
  let result = text;
  for (const locator of locators) {
    if (locator.localPath.trim() === "") continue;
    result = replaceAll(result, locator.localPath, locator.placeholder);
  }
  const setAside: string[] = [];
  result = result.replace(NETWORK_TEXT, (match) => {
    setAside.push(match);
    return `__VORNIX_CLOUD_NETWORK_${setAside.length - 1}__`;
  });
  result = result.replace(LOCAL_PATH, LOCAL_PATH_PLACEHOLDER);
  return result.replace(
    /__VORNIX_CLOUD_NETWORK_(\d+)__/g,
    (marker, index: string) => setAside[Number(index)] ?? marker,
  );
}

// ---------------------------------------------------------------------------
// Hub sync run items

export type SyncItemStatus = "installed" | "skipped" | "failed";

export interface SyncRunItem {
  workflow_id: string;
  release_version_id: string | null;
  skill_id: string | null;
  skill_version_id: string | null;
  release_file_id: string | null;
  status: SyncItemStatus;
  target_path: string;
  sha256: string;
  error_code: string | null;
  error_message: string | null;
}

function normalizedTemplate(template: string): string {
  return template.replace(/\\/g, "/").replace(/\/+$/, "");
}

type SkillTemplates = { skill: { id: string }; template: string }[];
const skillTemplates = new WeakMap<NonNullable<ReleaseWorkflow["skills"]>, SkillTemplates>();

/** A workflow's skills with their normalized templates, worked out once per skill list. */
function skillTemplatesOf(workflow: ReleaseWorkflow): SkillTemplates {
  const skills = workflow.skills ?? [];
  let known = skillTemplates.get(skills);
  if (known === undefined) {
    known = skills.flatMap((skill) =>
      typeof skill.target_path_template === "string"
        ? [{ skill, template: normalizedTemplate(skill.target_path_template) }]
        : [],
    );
    skillTemplates.set(skills, known);
  }
  return known;
}

function skillOf(workflow: ReleaseWorkflow | undefined, template: string | undefined): { id: string } | undefined {
  if (workflow === undefined || template === undefined) return undefined;
  const fileTemplate = normalizedTemplate(template);
  return skillTemplatesOf(workflow).find(
    ({ template: skillTemplate }) => skillTemplate === fileTemplate || fileTemplate.startsWith(`${skillTemplate}/`),
  )?.skill;
}

function itemStatus(status: string): SyncItemStatus {
  if (status === "installed") return "installed";
  if (status === "failed") return "failed";
  return "skipped";
}

function itemOf(
  workflowResult: WorkflowResult,
  file: WorkflowFileResult,
  manifest: ReleaseManifest | null,
  locators: readonly ReportLocator[],
): SyncRunItem {
  const workflow = findWorkflow(manifest, workflowResult.workflowSlug);
  const releaseFile = findReleaseFile(workflow, file);
  const template = releaseFile?.target_path_template;
  const code = file.errorCode ?? workflowResult.errorCode;
  const message = file.errorMessage ?? workflowResult.errorMessage;
  return {
    workflow_id: workflow?.id ?? workflowResult.workflowSlug,
    release_version_id: workflow?.release_id ?? null,
    skill_id: skillOf(workflow, template)?.id ?? null,
    skill_version_id: releaseFile?.skill_version_id ?? null,
    release_file_id: releaseFile?.id ?? null,
    status: itemStatus(file.status),
    target_path: reportLocator(template, file.logicalPath),
    sha256: file.sha256,
    error_code: reportableCode(code, message),
    error_message: redact(message, locators),
  };
}

/** One item per file of every workflow result, in order. */
export function syncRunItems(
  result: SyncResult,
  manifest: ReleaseManifest | null,
  locators: readonly ReportLocator[],
): SyncRunItem[] {
  return result.results.flatMap((workflowResult) =>
    workflowResult.files.map((file) => itemOf(workflowResult, file, manifest, locators)),
  );
}
