// Rules for project instance records kept by the demo backend: which stored
// records are valid, their order, the record id, insert-or-replace and the
// claim of a legacy record (one made before records named their organization).

import type { ProjectInstanceRecord } from "../services/localBackend";

export const ORGANIZATION_REQUIRED_MESSAGE = "Project instance organization is required.";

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

/** Newest `updatedAt` first; equal times keep their order. */
export function sortNewestFirst(records: readonly ProjectInstanceRecord[]): ProjectInstanceRecord[] {
  return records
    .map((record, index) => ({ record, index }))
    .sort((a, b) => {
      if (a.record.updatedAt === b.record.updatedAt) return a.index - b.index;
      return a.record.updatedAt < b.record.updatedAt ? 1 : -1;
    })
    .map(({ record }) => record);
}

export function projectRecordId(organizationId: string, workflowSlug: string, projectRoot: string): string {
  if (!isCleanText(organizationId)) throw new Error(ORGANIZATION_REQUIRED_MESSAGE);
  return `${organizationId}:${workflowSlug}:${projectRoot}`;
}

/** The record first, then every record with another id, newest first. */
export function insertOrReplace(records: readonly ProjectInstanceRecord[], record: ProjectInstanceRecord): ProjectInstanceRecord[] {
  const clash = records.find((existing) => existing.id === record.id && organizationOf(existing) !== organizationOf(record));
  if (clash !== undefined) throw new Error("Project instance id already belongs to another organization.");
  return sortNewestFirst([record, ...records.filter((existing) => existing.id !== record.id)]);
}

/** Moves the one legacy record of this workflow and folder into the organization. */
export function claimLegacy(
  records: readonly ProjectInstanceRecord[],
  organizationId: string,
  workflowSlug: string,
  projectRoot: string,
): { claimed: ProjectInstanceRecord; records: ProjectInstanceRecord[] } {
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
    (record) => organizationOf(record) === null && record.workflowSlug === workflowSlug && record.projectRoot === projectRoot,
  );
  if (candidates.length === 0) throw new Error("No recoverable legacy project record matches this workflow and folder.");
  if (candidates.length > 1) {
    throw new Error("Multiple legacy project records match this workflow and folder; contact Vornix support.");
  }
  const candidate = candidates[0] as ProjectInstanceRecord;
  const id = projectRecordId(organizationId, workflowSlug, projectRoot);
  if (records.some((record) => record !== candidate && record.id === id)) {
    throw new Error("A project record already exists for this organization and folder.");
  }
  const claimed: ProjectInstanceRecord = { ...candidate, id, organizationId };
  return { claimed, records: sortNewestFirst(records.map((record) => (record === candidate ? claimed : record))) };
}
