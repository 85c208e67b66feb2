/**
 * What a page model is made of: a state object behind the store shape
 * (`getState` / `subscribe`, read by the view through `useSyncExternalStore`)
 * and a guard that lets only the newest run of a load publish its result.
 */

import { createListeners } from "./store";

/** The store shape a view reads. */
export interface ModelStore<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

export interface ModelState<S> extends ModelStore<S> {
  /** Merges the fields into a new state object and notifies the listeners. */
  set(patch: Partial<S>): void;
}

export function createModelState<S extends object>(initial: S): ModelState<S> {
  const listeners = createListeners<() => void>();
  let state = initial;
  return {
    getState: () => state,
    subscribe: listeners.subscribe,
    set(patch) {
      state = { ...state, ...patch };
      listeners.notify();
    },
  };
}

/** Tells a run whether it is still the newest one. */
export type IsCurrent = () => boolean;

/**
 * Newest-run-wins: `begin` starts a run and returns its currency test, which
 * turns false as soon as another run begins or `invalidate` is called (the
 * page closed). A late answer checks it and drops itself.
 */
export interface Latest {
  begin(): IsCurrent;
  invalidate(): void;
}

export function createLatest(): Latest {
  let generation = 0;
  return {
    begin() {
      const mine = ++generation;
      return () => mine === generation;
    },
    invalidate() {
      generation += 1;
    },
  };
}
