// Project instance records as rules: which records the interface can use,
// their order and id, insert-or-replace, the legacy claim, and the checks
// applied to every answer a backend gives. Records belong to an organization.

import type { EffectiveBackend } from "../local/effectiveBackend";
import type { ProjectInstanceBackendStore, ProjectInstanceRecord } from "../local/types";

export const ORGANIZATION_REQUIRED_MESSAGE = "Project instance organization is required.";
export const ID_TAKEN_MESSAGE = "Project instance id already belongs to another organization.";
export const NO_LEGACY_MATCH_MESSAGE = "No recoverable legacy project record matches this workflow and folder.";
export const MULTIPLE_LEGACY_MATCHES_MESSAGE =
  "Multiple legacy project records match this workflow and folder; contact Vornix support.";
export const CLAIM_TARGET_EXISTS_MESSAGE = "A project record already exists for this organization and folder.";

// ---------------------------------------------------------------------------
// Record rules

function isText(value: unknown): value is string {
  return typeof value === "string";
}

/** Non-empty text equal to its trimmed form. */
function isCleanText(value: unknown): value is string {
  return typeof value === "string" && value !== "" && value === value.trim();
}

/** True for a record the interface can use; anything else is dropped without a message. */
export function isValidProjectRecord(value: unknown): value is ProjectInstanceRecord {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  const textFields = ["id", "workflowSlug", "workflowVersion", "projectRoot", "initializedAt", "updatedAt"];
  if (!textFields.every((key) => isText(record[key]))) return false;
  const variables = record.variables;
  if (typeof variables !== "object" || variables === null || Array.isArray(variables)) return false;
  if (!Array.isArray(record.directories) || !Array.isArray(record.files)) return false;
  const organizationId = record.organizationId;
  return organizationId === undefined || organizationId === null || isCleanText(organizationId);
}

/** The organization of a valid record; absent reads as null (legacy). */
export function organizationOf(record: ProjectInstanceRecord): string | null {
  return record.organizationId ?? null;
}

/** Newest `updatedAt` first (text comparison); equal times keep their order. */
export function sortNewestFirst(records: readonly ProjectInstanceRecord[]): ProjectInstanceRecord[] {
  return records
    .map((record, index) => ({ record, index }))
    .sort((a, b) => {
      if (a.record.updatedAt === b.record.updatedAt) return a.index - b.index;
      return a.record.updatedAt < b.record.updatedAt ? 1 : -1;
    })
    .map(({ record }) => record);
}

/** Organization id, workflow slug and project root joined with ":". */
export function projectRecordId(organizationId: string, workflowSlug: string, projectRoot: string): string {
  if (!isCleanText(organizationId)) throw new Error(ORGANIZATION_REQUIRED_MESSAGE);
  return `${organizationId}:${workflowSlug}:${projectRoot}`;
}

/** The record first, then every record with another id, newest first. */
export function insertOrReplace(
  records: readonly ProjectInstanceRecord[],
  record: ProjectInstanceRecord,
): ProjectInstanceRecord[] {
  const clash = records.find(
    (existing) => existing.id === record.id && organizationOf(existing) !== organizationOf(record),
  );
  if (clash !== undefined) throw new Error(ID_TAKEN_MESSAGE);
  return sortNewestFirst([record, ...records.filter((existing) => existing.id !== record.id)]);
}

export interface LegacyClaim {
  claimed: ProjectInstanceRecord;
  records: ProjectInstanceRecord[];
}

/** Moves the one legacy record of this workflow and folder into the organization; reads no file. */
export function claimLegacy(
  records: readonly ProjectInstanceRecord[],
  organizationId: string,
  workflowSlug: string,
  projectRoot: string,
): LegacyClaim {
  const request: Array<[string, string]> = [
    ["organizationId", organizationId],
    ["workflowSlug", workflowSlug],
    ["projectRoot", projectRoot],
  ];
  for (const [name, value] of request) {
    if (!isCleanText(value)) {
      throw new Error(`Legacy project claim ${name} is required and must not contain surrounding whitespace.`);
    }
  }
  const candidates = records.filter(
    (record) =>
      organizationOf(record) === null && record.workflowSlug === workflowSlug && record.projectRoot === projectRoot,
  );
  if (candidates.length === 0) throw new Error(NO_LEGACY_MATCH_MESSAGE);
  if (candidates.length > 1) throw new Error(MULTIPLE_LEGACY_MATCHES_MESSAGE);
  const candidate = candidates[0] as ProjectInstanceRecord;
  const id = projectRecordId(organizationId, workflowSlug, projectRoot);
  if (records.some((record) => record !== candidate && record.id === id)) throw new Error(CLAIM_TARGET_EXISTS_MESSAGE);
  const claimed: ProjectInstanceRecord = { ...candidate, id, organizationId };
  return { claimed, records: sortNewestFirst(records.map((record) => (record === candidate ? claimed : record))) };
}

// ---------------------------------------------------------------------------
// Answers of a backend

/** Valid records of one organization, newest first. */
export function readRecords(answer: unknown, organizationId: string): ProjectInstanceRecord[] {
  const list = Array.isArray(answer) ? answer : [];
  return sortNewestFirst(list.filter(isValidProjectRecord)).filter(
    (record) => organizationOf(record) === organizationId,
  );
}

/** A single record of the organization, or null when absent or invalid. */
export function readRecord(answer: unknown, organizationId: string): ProjectInstanceRecord | null {
  return isValidProjectRecord(answer) && organizationOf(answer) === organizationId ? answer : null;
}

const BACKEND_NAMES: Record<EffectiveBackend, string> = { native: "Native", gateway: "Gateway", browser: "Demo" };

/** The text for a claim answer that is not the record asked for. */
export function invalidRecoveredMessage(backend: EffectiveBackend): string {
  return `${BACKEND_NAMES[backend]} returned an invalid recovered project record.`;
}

/** The project instance store of one backend, as the routing layer hands it out. */
export interface RoutedProjectInstances {
  readonly backend: EffectiveBackend;
  readonly store: ProjectInstanceBackendStore;
}

/** Project instance records with every answer checked; typed records only. */
export interface CheckedProjectInstances {
  list(organizationId: string): Promise<ProjectInstanceRecord[]>;
  get(organizationId: string, id: string): Promise<ProjectInstanceRecord | null>;
  claimLegacy(organizationId: string, workflowSlug: string, projectRoot: string): Promise<ProjectInstanceRecord>;
  put(record: ProjectInstanceRecord): Promise<void>;
  remove(organizationId: string, id: string): Promise<void>;
}

/**
 * Wraps the routed backend store: `route` is asked on every call, so a change
 * of backend takes effect at the next operation.
 */
export function checkedProjectInstances(route: () => RoutedProjectInstances): CheckedProjectInstances {
  return {
    async list(organizationId) {
      return readRecords(await route().store.list(organizationId), organizationId);
    },
    async get(organizationId, id) {
      return readRecord(await route().store.get(organizationId, id), organizationId);
    },
    async claimLegacy(organizationId, workflowSlug, projectRoot) {
      const { backend, store } = route();
      const answer = await store.claimLegacy(organizationId, workflowSlug, projectRoot);
      const record = readRecord(answer, organizationId);
      if (record === null || record.workflowSlug !== workflowSlug || record.projectRoot !== projectRoot) {
        throw new Error(invalidRecoveredMessage(backend));
      }
      return record;
    },
    async put(record) {
      const { backend, store } = route();
      // The native store checks the organization itself.
      if (backend !== "native" && !isCleanText(record.organizationId)) throw new Error(ORGANIZATION_REQUIRED_MESSAGE);
      await store.put(record);
    },
    async remove(organizationId, id) {
      await route().store.remove(organizationId, id);
    },
  };
}
