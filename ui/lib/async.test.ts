import { describe, expect, it } from "vitest";
import { deferred, type Deferred } from "../../tests/support/deferred";
import { KeyedSerialQueue, KeyedSingleFlight, SerialQueue, once, singleFlight } from "./async";

/** Lets every already-settled promise callback run. */
async function flush(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

describe("singleFlight", () => {
  it("shares one running task between concurrent callers", async () => {
    const opened = deferred<number>();
    let starts = 0;
    const refresh = singleFlight(() => {
      starts += 1;
      return opened.promise;
    });
    const first = refresh();
    const second = refresh();
    expect(second).toBe(first);
    opened.resolve(7);
    await expect(Promise.all([first, second])).resolves.toEqual([7, 7]);
    expect(starts).toBe(1);
  });

  it.each([
    ["success", (g: Deferred<number>) => g.resolve(1)],
    ["failure", (g: Deferred<number>) => g.reject(new Error("down"))],
  ])("starts a new task after the previous one settled with %s", async (_name, settle) => {
    const gates: Deferred<number>[] = [];
    const run = singleFlight(() => {
      const g = deferred<number>();
      gates.push(g);
      return g.promise;
    });
    const first = run();
    settle(gates[0]!);
    await first.catch(() => undefined);
    await flush();
    const second = run();
    expect(second).not.toBe(first);
    expect(gates).toHaveLength(2);
    gates[1]!.resolve(2);
    await expect(second).resolves.toBe(2);
  });

  it("turns a synchronous throw into a rejection and clears the slot", async () => {
    const slot = singleFlight<number>();
    await expect(
      slot.run(() => {
        throw new Error("boom");
      }),
    ).rejects.toThrow("boom");
    await flush();
    expect(slot.current()).toBeUndefined();
    await expect(slot.run(() => 3)).resolves.toBe(3);
  });
});

describe("KeyedSingleFlight", () => {
  it("joins tasks of the same key and runs other keys independently", async () => {
    const flights = new KeyedSingleFlight<string, string>();
    const gates = new Map<string, Deferred<string>>();
    const task = (key: string) => () => {
      const g = deferred<string>();
      gates.set(key, g);
      return g.promise;
    };
    const a1 = flights.run("a", task("a"));
    const a2 = flights.run("a", task("a-again"));
    const b = flights.run("b", task("b"));
    expect(a2).toBe(a1);
    expect([...gates.keys()]).toEqual(["a", "b"]);
    gates.get("a")!.resolve("A");
    gates.get("b")!.resolve("B");
    await expect(Promise.all([a1, a2, b])).resolves.toEqual(["A", "A", "B"]);
    await flush();
    expect(flights.current("a")).toBeUndefined();
  });
});

describe("once", () => {
  it("runs the task once for the life of the helper, even after it settled", async () => {
    let runs = 0;
    const boot = once(async () => {
      runs += 1;
      return runs;
    });
    await expect(boot()).resolves.toBe(1);
    await expect(boot()).resolves.toBe(1);
    expect(runs).toBe(1);
  });
});

describe("SerialQueue", () => {
  it("runs tasks in arrival order, one at a time, each caller getting its own result", async () => {
    const queue = new SerialQueue();
    const log: string[] = [];
    const firstGate = deferred();
    const first = queue.run(async () => {
      log.push("first:start");
      await firstGate.promise;
      log.push("first:end");
      return 1;
    });
    const second = queue.run(() => {
      log.push("second");
      return 2;
    });
    await flush();
    expect(log).toEqual(["first:start"]);
    expect(queue.size).toBe(2);
    firstGate.resolve();
    await expect(Promise.all([first, second])).resolves.toEqual([1, 2]);
    expect(log).toEqual(["first:start", "first:end", "second"]);
    await queue.idle();
    expect(queue.size).toBe(0);
  });

  it.each([
    ["rejected promise", () => Promise.reject(new Error("failed"))],
    [
      "synchronous throw",
      () => {
        throw new Error("failed");
      },
    ],
  ])("does not let a %s block later tasks", async (_name, failing) => {
    const queue = new SerialQueue();
    const bad = queue.run(failing);
    const good = queue.run(() => "ok");
    await expect(bad).rejects.toThrow("failed");
    await expect(good).resolves.toBe("ok");
  });
});

describe("KeyedSerialQueue", () => {
  it("serializes per key, lets keys run side by side and drops drained keys", async () => {
    const queues = new KeyedSerialQueue<string>();
    const log: string[] = [];
    const aGate = deferred();
    const a1 = queues.run("a", async () => {
      log.push("a1:start");
      await aGate.promise;
      log.push("a1:end");
    });
    const a2 = queues.run("a", () => {
      log.push("a2");
    });
    const b1 = queues.run("b", () => {
      log.push("b1");
    });
    await b1;
    await flush();
    expect(log).toEqual(["a1:start", "b1"]);
    aGate.resolve();
    await Promise.all([a1, a2]);
    expect(log).toEqual(["a1:start", "b1", "a1:end", "a2"]);
    await flush();
    expect(queues.activeKeys).toBe(0);
  });
});
