// Project instance records: the rules for the records themselves (validity,
// order, id, insert-or-replace, legacy claim), the checks applied to every
// answer a backend gives, and the `ProjectInstanceStore` that pages and the
// sync runner use.
//
// Records belong to an organization. The store holds the active
// organization's records; writes to one record run one after another, and
// generation counters keep a late answer for an old organization or an old
// load from overwriting newer state.

import { KeyedSerialQueue } from "../lib/async";
import { messageOf } from "../lib/errors";
import { createListeners } from "../lib/store";
import type { EffectiveBackend } from "../local/effectiveBackend";
import type { ProjectInstanceBackendStore, ProjectInstanceFile, ProjectInstanceRecord } from "../local/types";

export type { ProjectInstanceFile, ProjectInstanceRecord };

export const ORGANIZATION_REQUIRED_MESSAGE = "Project instance organization is required.";
export const ID_TAKEN_MESSAGE = "Project instance id already belongs to another organization.";
export const NO_LEGACY_MATCH_MESSAGE = "No recoverable legacy project record matches this workflow and folder.";
export const MULTIPLE_LEGACY_MATCHES_MESSAGE =
  "Multiple legacy project records match this workflow and folder; contact Vornix support.";
export const CLAIM_TARGET_EXISTS_MESSAGE = "A project record already exists for this organization and folder.";
export const ORGANIZATION_MISMATCH_MESSAGE = "Project instance organization does not match the active organization.";
export const ORGANIZATION_NOT_LOADED_MESSAGE = "Project instance organization is not loaded.";
export const RECOVERED_MISMATCH_MESSAGE = "Recovered project record does not match the requested project.";
export const LOAD_FAILED_MESSAGE = "Could not load project instances.";
export const UPSERT_FAILED_MESSAGE = "Could not persist project instance.";
export const RECOVER_FAILED_MESSAGE = "Could not recover the legacy project record.";
export const REMOVE_FAILED_MESSAGE = "Could not remove project instance.";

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
  return sortNewestFirst(list.filter(isValidProjectRecord)).filter((record) => organizationOf(record) === organizationId);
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

// ---------------------------------------------------------------------------
// The store

export interface ProjectInstanceState {
  /** The loaded organization's valid records, newest first. */
  records: ProjectInstanceRecord[];
  organizationId: string | null;
  loading: boolean;
  error: string | null;
}

/** Asked before and after a write; aborts it by throwing (callers pass their scope test). */
export type MutationCheck = () => void;

export interface ProjectInstanceStore {
  getState(): ProjectInstanceState;
  subscribe(listener: (state: ProjectInstanceState) => void): () => void;
  /** Loads an organization's records. Never rejects: a failure shows in `error`. */
  load(organizationId: string): Promise<void>;
  upsert(record: ProjectInstanceRecord, check?: MutationCheck): Promise<ProjectInstanceRecord>;
  recoverLegacy(workflowSlug: string, projectRoot: string, check?: MutationCheck): Promise<ProjectInstanceRecord>;
  remove(recordId: string): Promise<void>;
  listForWorkflow(workflowSlug: string): ProjectInstanceRecord[];
}

export function createProjectInstanceStore(backend: CheckedProjectInstances): ProjectInstanceStore {
  let state: ProjectInstanceState = { records: [], organizationId: null, loading: false, error: null };
  const listeners = createListeners<(state: ProjectInstanceState) => void>();
  const queues = new KeyedSerialQueue<string>();
  // Advances when a different organization is loaded.
  let organizationGeneration = 0;
  // Advances with every load; only the newest load may publish.
  let loadGeneration = 0;
  let mutationNumber = 0;
  let latestMutation = 0;
  // Completed mutations per organization; a load that sees this change while listing lists again.
  const completedMutations = new Map<string, number>();

  const set = (partial: Partial<ProjectInstanceState>): void => {
    state = { ...state, ...partial };
    listeners.notify(state);
  };
  const completedFor = (organizationId: string): number => completedMutations.get(organizationId) ?? 0;

  async function load(organizationId: string): Promise<void> {
    if (organizationId !== state.organizationId) organizationGeneration += 1;
    loadGeneration += 1;
    const thisLoad = loadGeneration;
    const generation = organizationGeneration;
    const stillWanted = (): boolean => thisLoad === loadGeneration && generation === organizationGeneration;
    set({
      organizationId,
      records: organizationId === state.organizationId ? state.records : [],
      loading: true,
      error: null,
    });
    try {
      for (;;) {
        const before = completedFor(organizationId);
        const records = await backend.list(organizationId);
        if (!stillWanted()) return;
        if (completedFor(organizationId) !== before) continue;
        set({ records, loading: false });
        return;
      }
    } catch (error) {
      if (stillWanted()) set({ loading: false, error: messageOf(error, LOAD_FAILED_MESSAGE) });
    }
  }

  interface Mutation<T> {
    organizationId: string;
    key: string;
    fallback: string;
    /** The change must not apply after the organization was switched away and back. */
    requireSameGeneration: boolean;
    run(): Promise<T>;
    apply(records: ProjectInstanceRecord[], value: T): ProjectInstanceRecord[];
  }

  function mutate<T>(mutation: Mutation<T>): Promise<T> {
    mutationNumber += 1;
    const number = mutationNumber;
    latestMutation = number;
    const generation = organizationGeneration;
    const { organizationId } = mutation;
    return queues.run(mutation.key, async () => {
      let value: T;
      try {
        value = await mutation.run();
      } catch (error) {
        if (state.organizationId === organizationId && generation === organizationGeneration && latestMutation === number) {
          set({ error: messageOf(error, mutation.fallback) });
        }
        throw error;
      }
      completedMutations.set(organizationId, completedFor(organizationId) + 1);
      const applies =
        state.organizationId === organizationId &&
        (!mutation.requireSameGeneration || generation === organizationGeneration);
      if (applies) {
        const records = mutation.apply(state.records, value);
        set(latestMutation === number ? { records, error: null } : { records });
      }
      return value;
    });
  }

  function loadedOrganization(): string {
    const organizationId = state.organizationId;
    if (organizationId === null) throw new Error(ORGANIZATION_NOT_LOADED_MESSAGE);
    return organizationId;
  }

  return {
    getState: () => state,
    subscribe: listeners.subscribe,
    load,
    async upsert(record, check) {
      const organizationId = state.organizationId;
      if (organizationId === null || record.organizationId !== organizationId) {
        throw new Error(ORGANIZATION_MISMATCH_MESSAGE);
      }
      return mutate({
        organizationId,
        key: `${organizationId}\0${record.id}`,
        fallback: UPSERT_FAILED_MESSAGE,
        requireSameGeneration: false,
        run: async () => {
          check?.();
          await backend.put(record);
          check?.();
          return record;
        },
        apply: (records) => insertOrReplace(records, record),
      });
    },
    async recoverLegacy(workflowSlug, projectRoot, check) {
      const organizationId = loadedOrganization();
      return mutate({
        organizationId,
        key: `${organizationId}\0legacy:${workflowSlug}:${projectRoot}`,
        fallback: RECOVER_FAILED_MESSAGE,
        requireSameGeneration: true,
        run: async () => {
          check?.();
          const claimed = await backend.claimLegacy(organizationId, workflowSlug, projectRoot);
          check?.();
          if (
            claimed.organizationId !== organizationId ||
            claimed.workflowSlug !== workflowSlug ||
            claimed.projectRoot !== projectRoot
          ) {
            throw new Error(RECOVERED_MISMATCH_MESSAGE);
          }
          return claimed;
        },
        apply: (records, claimed) => insertOrReplace(records, claimed),
      });
    },
    async remove(recordId) {
      const organizationId = loadedOrganization();
      await mutate({
        organizationId,
        key: `${organizationId}\0${recordId}`,
        fallback: REMOVE_FAILED_MESSAGE,
        requireSameGeneration: false,
        run: () => backend.remove(organizationId, recordId),
        apply: (records) => records.filter((record) => record.id !== recordId),
      });
    },
    listForWorkflow: (workflowSlug) => state.records.filter((record) => record.workflowSlug === workflowSlug),
  };
}
