/**
 * Ordering helpers for the interface's asynchronous work.
 *
 * The web view runs everything on one thread, so ordering comes from these
 * few shapes instead of locks:
 * - `singleFlight`: callers that arrive while a task runs share its result;
 *   the slot clears when the task settles, success or failure.
 * - `KeyedSingleFlight`: the same, one slot per key.
 * - `once`: a task that runs at most once; every caller gets that one result.
 * - `SerialQueue`: tasks run one after another in arrival order, each caller
 *   gets its own result, and a failed task does not hold up later ones.
 * - `KeyedSerialQueue`: one serial queue per key, dropped when it drains.
 */

/** A task of the helpers: may answer with a value or a promise, or throw. */
export type Task<T> = () => T | Promise<T>;

/** Runs a task so that a synchronous throw becomes a rejected promise. */
function start<T>(task: Task<T>): Promise<T> {
  try {
    return Promise.resolve(task());
  } catch (error) {
    return Promise.reject(error);
  }
}

/** A single slot: one task in flight, shared by every caller until it settles. */
export interface SingleFlight<T> {
  /** Joins the running task, or starts `task` when none runs. */
  run(task: Task<T>): Promise<T>;
  /** The promise of the running task, if any. */
  current(): Promise<T> | undefined;
}

function createSlot<T>(): SingleFlight<T> {
  let pending: Promise<T> | undefined;
  return {
    run(task) {
      if (pending !== undefined) return pending;
      const promise = start(task);
      pending = promise;
      const clear = (): void => {
        if (pending === promise) pending = undefined;
      };
      promise.then(clear, clear);
      return promise;
    },
    current: () => pending,
  };
}

/**
 * With a task: a function that starts the task, or joins it while it runs.
 * Without one: a slot whose `run` takes the task at each call.
 */
export function singleFlight<T>(task: Task<T>): () => Promise<T>;
export function singleFlight<T>(): SingleFlight<T>;
export function singleFlight<T>(task?: Task<T>): (() => Promise<T>) | SingleFlight<T> {
  const slot = createSlot<T>();
  if (task === undefined) return slot;
  return () => slot.run(task);
}

/** Single flight per key: tasks under different keys run independently. */
export class KeyedSingleFlight<K, T> {
  private readonly pending = new Map<K, Promise<T>>();

  run(key: K, task: Task<T>): Promise<T> {
    const running = this.pending.get(key);
    if (running !== undefined) return running;
    const promise = start(task);
    this.pending.set(key, promise);
    const clear = (): void => {
      if (this.pending.get(key) === promise) this.pending.delete(key);
    };
    promise.then(clear, clear);
    return promise;
  }

  /** The running task of a key, if any. */
  current(key: K): Promise<T> | undefined {
    return this.pending.get(key);
  }
}

/** A task that runs on the first call only; later calls get the same result. */
export function once<T>(task: Task<T>): () => Promise<T> {
  let result: Promise<T> | undefined;
  return () => {
    result ??= start(task);
    return result;
  };
}

/** Runs tasks one after another in the order they were queued. */
export class SerialQueue {
  private tail: Promise<void> = Promise.resolve();
  private waiting = 0;

  /** Queues a task; resolves or rejects with that task's own outcome. */
  run<T>(task: Task<T>): Promise<T> {
    this.waiting += 1;
    const result = this.tail.then(() => start(task));
    const settled = (): void => {
      this.waiting -= 1;
    };
    // The chain continues whatever this task did.
    this.tail = result.then(settled, settled);
    return result;
  }

  /** Number of tasks queued or running. */
  get size(): number {
    return this.waiting;
  }

  /** Resolves once every task queued so far has settled. */
  idle(): Promise<void> {
    return this.tail;
  }
}

/** One serial queue per key; a key's queue is dropped once it drains. */
export class KeyedSerialQueue<K> {
  private readonly queues = new Map<K, SerialQueue>();

  run<T>(key: K, task: Task<T>): Promise<T> {
    let queue = this.queues.get(key);
    if (queue === undefined) {
      queue = new SerialQueue();
      this.queues.set(key, queue);
    }
    const owner = queue;
    const result = owner.run(task);
    const drop = (): void => {
      if (owner.size === 0 && this.queues.get(key) === owner) this.queues.delete(key);
    };
    owner.idle().then(drop, drop);
    return result;
  }

  /** Number of keys with queued or running tasks. */
  get activeKeys(): number {
    return this.queues.size;
  }
}
