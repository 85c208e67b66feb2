// The rules of the projects section, without state: which projects root is in
// force for which scope, the form's default folder and plan checks, when each
// button is enabled, and how paths and plan entries are worded. The section
// model (projectsModel.ts) holds the state; the view and the tests read the
// verdicts from `sectionView`.

import { userVariables, fullVariables, maskSecretValues, missingVariables } from "../../projects/variables";
import { recoveryFolder } from "../../projects/recovery";
import { errorDisplayText } from "../../lib/errors";
import type { ProjectInstanceRecord } from "../../local/types";
import {
  defaultProjectFolder,
  validateInitializationRequest,
  type InitializationPlan,
  type PlannedFile,
} from "../../projects/projectPaths";
import type {
  InitializationContract,
  ProjectsRootPolicy,
  ReleaseManifest,
  ReleaseWorkflow,
} from "../../release/manifest";
import type { EffectiveBackend } from "../../local/effectiveBackend";
import type { Tone } from "../../lib/tone";

export const DEFAULT_FOLDER_FAILED_MESSAGE = "Could not resolve the default project folder.";
export const PREVIEW_FAILED_MESSAGE = "Could not build project preview";
export const OUTSIDE_ROOT_MESSAGE = "Project folder must be inside this device root.";
/** Preview columns list this many entries at most. */
export const PREVIEW_LIMIT = 8;

// ---------------------------------------------------------------------------
// Projects root

/** The organization's policy from the manifest; absent unless all three fields are there. */
export function policyOf(
  manifest: Pick<ReleaseManifest, "organization"> | null | undefined,
): Required<ProjectsRootPolicy> | null {
  const policy = manifest?.organization?.projects_root_policy;
  if (policy === null || policy === undefined) return null;
  const { base, relative_path: relativePath, apply } = policy;
  if (typeof base !== "string" || typeof relativePath !== "string" || typeof apply !== "string") return null;
  return { base, relative_path: relativePath, apply };
}

export interface RootScope {
  workflowId: string;
  organizationId: string | null;
  deviceId: string | null;
  platform: string | null;
  backend: EffectiveBackend;
  projectsPath: string;
  policy: Required<ProjectsRootPolicy> | null;
}

/** The scope a resolved root belongs to; a new key means the root is resolved anew. */
export function rootScopeKey(scope: RootScope): string {
  const { policy } = scope;
  return [
    scope.workflowId,
    scope.organizationId ?? "",
    scope.deviceId ?? "",
    scope.platform ?? "",
    scope.backend,
    scope.projectsPath,
    policy?.base ?? "",
    policy?.relative_path ?? "",
    policy?.apply ?? "",
  ].join("\u0000");
}

/** A root resolution: the scope it belongs to, the root (trimmed) or its error, and the home folder if known. */
export interface RootResolution {
  key: string;
  root: string;
  error: string | null;
  home: string | null;
}

/** A path as the user reads it: the home folder written "~" (the path itself stays absolute). */
export function shownPath(path: string, home: string | null): string {
  if (home === null || home === "" || home === "/") return path;
  const base = home.replace(/\/+$/, "");
  if (path === base) return "~";
  return path.startsWith(`${base}/`) ? `~${path.slice(base.length)}` : path;
}

// ---------------------------------------------------------------------------
// Variables

const SAMPLE_VALUES: Readonly<Record<string, string>> = {
  account_name: "Northwind Coffee",
  audience: "Busy founders planning their first product launch",
  content_pillars: "Product tips, customer stories, behind the scenes",
  asset_source: "rsync -a ~/Brand/assets/ assets/",
  publish_channel: "manual_handoff",
};

/** The variable's name as a label: "_" shown as spaces. */
export const variableLabel = (name: string): string => name.replace(/_/g, " ");

/** A sample value for the known variables, else "Enter {{name}}" (translation key and values). */
export function variablePlaceholder(name: string): { key: string; values?: { name: string } } {
  const sample = Object.hasOwn(SAMPLE_VALUES, name) ? SAMPLE_VALUES[name] : undefined;
  return sample !== undefined ? { key: sample } : { key: "Enter {{name}}", values: { name: variableLabel(name) } };
}

// ---------------------------------------------------------------------------
// Preview entries

export interface PreviewBadge {
  label: { key: string } | { text: string };
  tone: Tone;
}

export function directoryBadge(status: "exists" | "create"): PreviewBadge {
  return status === "create"
    ? { label: { key: "create" }, tone: "accent" }
    : { label: { key: "exists" }, tone: "neutral" };
}

export function fileBadge(status: PlannedFile["status"]): PreviewBadge {
  if (status === "write") return { label: { key: "write" }, tone: "accent" };
  if (status === "skip_existing") return { label: { key: "skip" }, tone: "neutral" };
  if (status === "blocked_conflict") return { label: { key: "blocked" }, tone: "warning" };
  return { label: { text: status }, tone: "neutral" };
}

// ---------------------------------------------------------------------------
// The section's verdicts

export type SectionMode = "initialize" | "recover";

/** What the verdicts are computed from: the section's state and its inputs of the moment. */
export interface SectionFacts {
  mode: SectionMode;
  workflowSlug: string;
  manifestWorkflow: ReleaseWorkflow | null;
  organizationId: string | null;
  deviceId: string | null;
  platform: string | null;
  /** The key of the root scope now. */
  rootKey: string;
  resolution: RootResolution | null;
  projectName: string;
  folderText: string;
  folderEdited: boolean;
  values: Readonly<Record<string, string>>;
  preview: InitializationPlan | null;
  existingFolder: string;
  initializing: boolean;
  recovering: boolean;
}

export interface SectionView {
  contract: InitializationContract | null;
  userVariables: string[];
  rootReady: boolean;
  rootPending: boolean;
  rootError: string | null;
  /** The resolved root while it is ready, else "". */
  root: string;
  home: string | null;
  /** The variables the plan is built with (the built-in ones laid over the user's). */
  planningVariables: Record<string, string>;
  defaultFolder: string | null;
  /** The project folder field: the default folder until the user edits it. */
  folder: string;
  /** Masked: a secret variable's value never shows. */
  planError: string | null;
  missing: string[];
  /** Whether a preview should be built now. */
  wantsPreview: boolean;
  canInitialize: boolean;
  /** Masked. */
  recoverFolderError: string | null;
  canRecover: boolean;
}

function messageOrFallback(failure: unknown, fallback: string, variables: Readonly<Record<string, string>>): string {
  return maskSecretValues(errorDisplayText(failure, fallback), variables);
}

export function sectionView(facts: SectionFacts): SectionView {
  const contract = facts.manifestWorkflow?.initialization ?? null;
  const resolution = facts.resolution;
  const ownResolution = resolution !== null && resolution.key === facts.rootKey ? resolution : null;
  const rootReady = ownResolution !== null && ownResolution.root !== "";
  const rootPending = ownResolution === null || (ownResolution.root === "" && ownResolution.error === null);
  const rootError = ownResolution?.error ?? null;
  const root = rootReady ? ownResolution.root : "";
  const planningVariables = fullVariables(facts.workflowSlug, facts.projectName, root, facts.values);

  let defaultFolder: string | null = null;
  let defaultFolderError: string | null = null;
  if (contract !== null && rootReady) {
    try {
      defaultFolder = defaultProjectFolder(contract, planningVariables, root);
    } catch (failure) {
      defaultFolderError = messageOrFallback(failure, DEFAULT_FOLDER_FAILED_MESSAGE, planningVariables);
    }
  }
  const folder = facts.folderEdited ? facts.folderText : (defaultFolder ?? "");
  const trimmed = folder.trim();

  let planError = defaultFolderError;
  if (planError === null && contract !== null && facts.manifestWorkflow !== null && rootReady && trimmed !== "") {
    try {
      validateInitializationRequest(facts.manifestWorkflow, {
        projectsRoot: root,
        projectRoot: folder,
        variables: planningVariables,
      });
    } catch (failure) {
      planError = messageOrFallback(failure, PREVIEW_FAILED_MESSAGE, planningVariables);
    }
  }

  const registered = facts.organizationId !== null && facts.deviceId !== null && facts.platform !== null;
  const initialize = facts.mode === "initialize" && contract !== null;
  const wantsPreview = initialize && rootReady && trimmed !== "" && planError === null;
  const canInitialize =
    wantsPreview &&
    facts.preview !== null &&
    facts.preview.projectRoot === trimmed &&
    facts.preview.status !== "blocked" &&
    registered &&
    !rootPending &&
    rootError === null &&
    !facts.initializing;

  let recoverFolderError: string | null = null;
  if (facts.existingFolder !== "" && rootReady) {
    try {
      recoveryFolder(root, facts.existingFolder);
    } catch (failure) {
      recoverFolderError = messageOrFallback(failure, OUTSIDE_ROOT_MESSAGE, planningVariables);
    }
  }
  const canRecover =
    facts.mode === "recover" &&
    facts.organizationId !== null &&
    facts.existingFolder !== "" &&
    rootReady &&
    !rootPending &&
    rootError === null &&
    recoverFolderError === null &&
    !facts.recovering;

  return {
    contract,
    userVariables: userVariables(contract),
    rootReady,
    rootPending,
    rootError,
    root,
    home: rootReady ? ownResolution.home : null,
    planningVariables,
    defaultFolder,
    folder,
    planError,
    missing: missingVariables(contract, facts.values),
    wantsPreview,
    canInitialize,
    recoverFolderError,
    canRecover,
  };
}

/** The workflow's records of the organization, newest first (the store keeps them sorted). */
export function workflowRecords(
  records: readonly ProjectInstanceRecord[],
  organizationId: string | null,
  workflowSlug: string,
): ProjectInstanceRecord[] {
  if (organizationId === null) return [];
  return records.filter((record) => record.organizationId === organizationId && record.workflowSlug === workflowSlug);
}

/** The selected record follows the list: kept while listed, else the first, else none. */
export function followSelection(selected: string | null, records: readonly ProjectInstanceRecord[]): string | null {
  if (selected !== null && records.some((record) => record.id === selected)) return selected;
  return records[0]?.id ?? null;
}
