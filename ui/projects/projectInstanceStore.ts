// The ProjectInstanceStore that pages and the sync runner use: the active
// organization's records. Writes to one record run one after another, and
// generation counters keep a late answer for an old organization or an old
// load from overwriting newer state.

import { KeyedSerialQueue } from "../lib/async";
import { messageOf } from "../lib/errors";
import { createListeners } from "../lib/store";
import type { ProjectInstanceRecord } from "../local/types";
import { insertOrReplace, type CheckedProjectInstances } from "./records";

export const ORGANIZATION_MISMATCH_MESSAGE = "Project instance organization does not match the active organization.";
export const ORGANIZATION_NOT_LOADED_MESSAGE = "Project instance organization is not loaded.";
export const RECOVERED_MISMATCH_MESSAGE = "Recovered project record does not match the requested project.";
export const LOAD_FAILED_MESSAGE = "Could not load project instances.";
export const UPSERT_FAILED_MESSAGE = "Could not persist project instance.";
export const RECOVER_FAILED_MESSAGE = "Could not recover the legacy project record.";
export const REMOVE_FAILED_MESSAGE = "Could not remove project instance.";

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
        if (
          state.organizationId === organizationId &&
          generation === organizationGeneration &&
          latestMutation === number
        ) {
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
