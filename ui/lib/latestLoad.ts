// A value loaded by asynchronous tasks of which only the newest counts: a task
// started later makes the outcome of every earlier one irrelevant, and so does
// `cancel` (a view that goes away). A tiny store, read like any other.

import { createLatest } from "./modelState";
import { createListeners } from "./store";

export interface LatestLoadState<T> {
  value: T;
  /** A task runs whose outcome still counts. */
  running: boolean;
  /** What the newest task threw, or null. */
  error: unknown;
}

export interface LatestLoad<T> {
  getState(): LatestLoadState<T>;
  subscribe(listener: () => void): () => void;
  /** Starts a task; with `clear` the value first goes back to the initial one. */
  run(task: () => Promise<T>, options?: { clear?: boolean }): Promise<void>;
  /** Nothing to load: drops the running task's outcome and the error; with `clear` the value too. */
  idle(options?: { clear?: boolean }): void;
  /** Drops the running task's outcome and leaves the state as it is. */
  cancel(): void;
}

export function createLatestLoad<T>(initial: T): LatestLoad<T> {
  const listeners = createListeners<() => void>();
  let state: LatestLoadState<T> = { value: initial, running: false, error: null };
  const latest = createLatest();

  const set = (partial: Partial<LatestLoadState<T>>): void => {
    const keys = Object.keys(partial) as (keyof LatestLoadState<T>)[];
    if (keys.every((key) => Object.is(state[key], partial[key]))) return;
    state = { ...state, ...partial };
    listeners.notify();
  };

  return {
    getState: () => state,
    subscribe: listeners.subscribe,
    async run(task, options = {}) {
      const isCurrent = latest.begin();
      set({ ...(options.clear === true ? { value: initial } : {}), error: null, running: true });
      try {
        const value = await task();
        if (isCurrent()) set({ value, running: false });
      } catch (error) {
        if (isCurrent()) set({ error, running: false });
      }
    },
    idle(options = {}) {
      latest.invalidate();
      set({ ...(options.clear === true ? { value: initial } : {}), error: null, running: false });
    },
    cancel() {
      latest.invalidate();
    },
  };
}
