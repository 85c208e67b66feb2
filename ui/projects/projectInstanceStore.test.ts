import { describe, expect, it } from "vitest";

import { deferred } from "../../tests/support/deferred";
import { projectRecord as record } from "../../tests/support/projectRecord";
import { createDemoBackend } from "../demo/demoBackend";
import { memoryStorage } from "../lib/storage";
import type { ProjectInstanceBackendStore, ProjectInstanceRecord } from "../local/types";
import { createProjectInstanceStore } from "./projectInstanceStore";
import { checkedProjectInstances } from "./records";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** The demo backend's store, with listing answers held until the test releases them. */
function heldBackend() {
  const demo = createDemoBackend({ storage: memoryStorage(), navigate: () => {} }).projectInstances;
  const held: Array<{ organizationId: string; release: () => Promise<void> }> = [];
  let holding = false;
  const store: ProjectInstanceBackendStore = {
    ...demo,
    list: async (organizationId) => {
      const answer = await demo.list(organizationId);
      if (!holding) return answer;
      const gate = deferred<void>();
      held.push({ organizationId, release: async () => gate.resolve() });
      await gate.promise;
      return answer;
    },
  };
  return {
    demo,
    checked: checkedProjectInstances(() => ({ backend: "browser", store })),
    hold: (on: boolean) => {
      holding = on;
    },
    held,
  };
}

describe("project instance store", () => {
  it("a load of B started while A's load is pending leaves only B's records, whichever answer comes last", async () => {
    for (const order of [
      [0, 1],
      [1, 0],
    ]) {
      const backend = heldBackend();
      await backend.demo.put(record({ id: "a1", organizationId: "org-a" }));
      await backend.demo.put(record({ id: "b1", organizationId: "org-b" }));
      const store = createProjectInstanceStore(backend.checked);
      backend.hold(true);
      const loadA = store.load("org-a");
      const loadB = store.load("org-b");
      await flush();
      for (const index of order) await backend.held[index]?.release();
      await Promise.all([loadA, loadB]);
      expect(store.getState()).toMatchObject({ organizationId: "org-b", loading: false, error: null });
      expect(store.getState().records.map((entry) => entry.id)).toEqual(["b1"]);
    }
  });

  it("lists again when an upsert completes while a load of the same organization is listing", async () => {
    const backend = heldBackend();
    const store = createProjectInstanceStore(backend.checked);
    await store.load("org-a");
    backend.hold(true);
    const loading = store.load("org-a");
    await flush();
    backend.hold(false);
    await store.upsert(record({ id: "new" }));
    await backend.held[0]?.release();
    await loading;
    expect(store.getState().records.map((entry) => entry.id)).toEqual(["new"]);
  });

  it("runs mutations of one record in order, and a failed one does not block the next", async () => {
    const demo = createDemoBackend({ storage: memoryStorage(), navigate: () => {} }).projectInstances;
    const order: string[] = [];
    // The writes of versions "1" and "3" wait until the test lets them go.
    const gates = new Map([
      ["1", deferred<void>()],
      ["3", deferred<void>()],
    ]);
    const store = createProjectInstanceStore(
      checkedProjectInstances(() => ({
        backend: "browser",
        store: {
          ...demo,
          put: async (value) => {
            order.push(`start ${value.workflowVersion}`);
            await gates.get(value.workflowVersion)?.promise;
            if (value.workflowVersion === "1") throw new Error("");
            await demo.put(value);
            order.push(`end ${value.workflowVersion}`);
          },
        },
      })),
    );
    await store.load("org-a");
    const first = store.upsert(record({ id: "same", workflowVersion: "1" }));
    const second = store.upsert(record({ id: "same", workflowVersion: "2" }));
    const other = store.upsert(record({ id: "other", workflowVersion: "3" }));
    await flush();
    // The other record's write does not wait; the second write of "same" does.
    expect(order).toEqual(["start 1", "start 3"]);
    gates.get("1")?.resolve();
    await expect(first).rejects.toThrow();
    // A later mutation is the latest, so the first failure does not show.
    expect(store.getState().error).toBeNull();
    await second;
    gates.get("3")?.resolve();
    await other;
    expect(order).toEqual(["start 1", "start 3", "start 2", "end 2", "end 3"]);
    // Equal times: the record written last comes first.
    expect(store.getState().records.map((entry) => [entry.id, entry.workflowVersion])).toEqual([
      ["other", "3"],
      ["same", "2"],
    ]);
  });

  it("shows the default message of the latest failed mutation", async () => {
    const cases: Array<[string, (store: ReturnType<typeof createProjectInstanceStore>) => Promise<unknown>, string]> = [
      ["upsert", (store) => store.upsert(record({ id: "u" })), "Could not persist project instance."],
      [
        "recoverLegacy",
        (store) => store.recoverLegacy("brief", "~/VornixProjects/brief"),
        "Could not recover the legacy project record.",
      ],
      ["remove", (store) => store.remove("u"), "Could not remove project instance."],
    ];
    for (const [, run, message] of cases) {
      const failing = async () => {
        throw new Error("");
      };
      const store = createProjectInstanceStore(
        checkedProjectInstances(() => ({
          backend: "native",
          store: { list: async () => [], get: async () => null, put: failing, remove: failing, claimLegacy: failing },
        })),
      );
      await store.load("org-a");
      await expect(run(store)).rejects.toThrow();
      expect(store.getState().error).toBe(message);
    }
  });

  const preconditions: Array<
    [string, (store: ReturnType<typeof createProjectInstanceStore>) => Promise<unknown>, string]
  > = [
    [
      "upsert before any load",
      (store) => store.upsert(record({ id: "u" })),
      "Project instance organization does not match the active organization.",
    ],
    [
      "recoverLegacy before any load",
      (store) => store.recoverLegacy("brief", "~/x"),
      "Project instance organization is not loaded.",
    ],
    ["remove before any load", (store) => store.remove("u"), "Project instance organization is not loaded."],
  ];
  it.each(preconditions)("refuses %s", async (_name, run, message) => {
    const store = createProjectInstanceStore(heldBackend().checked);
    await expect(run(store)).rejects.toThrow(message);
  });

  it("refuses an upsert for another organization than the loaded one", async () => {
    const store = createProjectInstanceStore(heldBackend().checked);
    await store.load("org-a");
    await expect(store.upsert(record({ id: "u", organizationId: "org-b" }))).rejects.toThrow(
      "Project instance organization does not match the active organization.",
    );
  });

  it("passes the check before and after the write, and a failing check stops the write", async () => {
    const backend = heldBackend();
    const store = createProjectInstanceStore(backend.checked);
    await store.load("org-a");
    let calls = 0;
    await store.upsert(record({ id: "kept" }), () => {
      calls += 1;
    });
    expect(calls).toBe(2);
    await expect(
      store.upsert(record({ id: "stopped" }), () => {
        throw new Error("scope changed");
      }),
    ).rejects.toThrow("scope changed");
    expect((await backend.demo.list("org-a")).map((entry) => (entry as ProjectInstanceRecord).id)).toEqual(["kept"]);
  });

  it("claims a legacy record into the loaded organization and lists it for its workflow", async () => {
    // A legacy record as an earlier version wrote it: no organization.
    const storage = memoryStorage();
    const demo = createDemoBackend({ storage, navigate: () => {} });
    storage.setItem("vornix.project_instances", JSON.stringify([record({ id: "old", organizationId: null })]));
    const store = createProjectInstanceStore(
      checkedProjectInstances(() => ({ backend: "browser", store: demo.projectInstances })),
    );
    await store.load("org-a");
    const claimed = await store.recoverLegacy("brief", "~/VornixProjects/brief");
    expect(claimed).toMatchObject({ id: "org-a:brief:~/VornixProjects/brief", organizationId: "org-a" });
    expect(store.listForWorkflow("brief").map((entry) => entry.id)).toEqual([claimed.id]);
    expect(store.listForWorkflow("other")).toEqual([]);
    await store.remove(claimed.id);
    expect(store.getState().records).toEqual([]);
  });

  it("shows a failed load's message and keeps loading off", async () => {
    const store = createProjectInstanceStore(
      checkedProjectInstances(() => ({
        backend: "native",
        store: {
          list: async () => {
            throw new Error("");
          },
        } as unknown as ProjectInstanceBackendStore,
      })),
    );
    await store.load("org-a");
    expect(store.getState()).toMatchObject({ loading: false, error: "Could not load project instances.", records: [] });
  });
});
