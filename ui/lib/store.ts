/**
 * The listener list behind every store's `subscribe`.
 *
 * A listener subscribed twice is held once. `notify` calls a snapshot of the
 * listeners, so a listener may subscribe or unsubscribe others (or itself)
 * while it runs: the change applies from the next notification on.
 */

export interface Listeners<L extends (...args: never[]) => void> {
  /** Adds the listener; the returned function removes it again. */
  subscribe(listener: L): () => void;
  /** Calls every listener subscribed when the call starts, in subscription order. */
  notify(...args: Parameters<L>): void;
}

export function createListeners<L extends (...args: never[]) => void>(): Listeners<L> {
  const listeners = new Set<L>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    notify(...args) {
      for (const listener of [...listeners]) listener(...args);
    },
  };
}
