import { describe, expect, it } from "vitest";

import { deferred } from "../../tests/support/deferred";
import { createDemoBackend } from "../demo/demoBackend";
import { memoryStorage } from "../lib/storage";
import type { EffectiveBackend } from "../local/effectiveBackend";
import type { ProjectInstanceBackendStore, ProjectInstanceRecord } from "../local/types";
import {
  checkedProjectInstances,
  claimLegacy,
  createProjectInstanceStore,
  insertOrReplace,
  projectRecordId,
  readRecords,
  sortNewestFirst,
  type CheckedProjectInstances,
} from "./projectInstances";

function record(overrides: Partial<ProjectInstanceRecord> & { id: string }): ProjectInstanceRecord {
  return {
    organizationId: "org-a",
    workflowSlug: "brief",
    workflowVersion: "1.0.0",
    releaseId: "rel-1",
    projectRoot: "~/VornixProjects/brief",
    variables: {},
    directories: [],
    files: [],
    initializedAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    ...overrides,
  };
}

function thrown(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  return "ok";
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("record validity when reading a backend's answer", () => {
  const valid = record({ id: "ok" });
  const cases: Array<[string, unknown, boolean]> = [
    ["a complete record", valid, true],
    ["a legacy record without organization", { ...valid, organizationId: undefined }, false],
    ["a legacy record with null organization", { ...valid, organizationId: null }, false],
    ["an organization with a leading space", { ...valid, organizationId: " org-a" }, false],
    ["an empty organization", { ...valid, organizationId: "" }, false],
    ["a numeric organization", { ...valid, organizationId: 7 }, false],
    ["variables given as a list", { ...valid, variables: [] }, false],
    ["variables null", { ...valid, variables: null }, false],
    ["files not a list", { ...valid, files: {} }, false],
    ["a missing updatedAt", { ...valid, updatedAt: undefined }, false],
    ["a list instead of a record", [valid], false],
    ["null", null, false],
  ];
  it.each(cases)("%s is kept for the organization: %s", (_name, value, kept) => {
    expect(readRecords([value], "org-a").length).toBe(kept ? 1 : 0);
  });

  it("keeps only the valid record when one carries an organization with a leading space", () => {
    const answer = [{ ...valid, id: "bad", organizationId: " org" }, valid];
    expect(readRecords(answer, "org-a").map((entry) => entry.id)).toEqual(["ok"]);
  });

  it("reads an answer that is not a list as no records", () => {
    expect(readRecords({ records: [valid] }, "org-a")).toEqual([]);
  });
});

describe("record order", () => {
  it("puts the newest first and keeps equal times in their order", () => {
    const records = [
      record({ id: "a", updatedAt: "2026-01-01T00:00:00Z" }),
      record({ id: "b", updatedAt: "2026-03-01T00:00:00Z" }),
      record({ id: "c", updatedAt: "2026-01-01T00:00:00Z" }),
      record({ id: "d", updatedAt: "2026-03-01T00:00:00Z" }),
    ];
    expect(sortNewestFirst(records).map((entry) => entry.id)).toEqual(["b", "d", "a", "c"]);
  });
});

describe("record rules", () => {
  const ids: Array<[string, string, string]> = [
    ["org-a", "org-a:brief:~/VornixProjects/brief", "ok"],
    ["", "", "Project instance organization is required."],
    [" org-a", "", "Project instance organization is required."],
  ];
  it.each(ids)("record id for organization %j", (organizationId, id, outcome) => {
    const message = thrown(() => projectRecordId(organizationId, "brief", "~/VornixProjects/brief"));
    expect(message).toBe(outcome);
    if (outcome === "ok") expect(projectRecordId(organizationId, "brief", "~/VornixProjects/brief")).toBe(id);
  });

  it("refuses to insert a record whose id another organization holds", () => {
    const existing = record({ id: "shared", organizationId: "org-b" });
    expect(thrown(() => insertOrReplace([existing], record({ id: "shared" })))).toBe(
      "Project instance id already belongs to another organization.",
    );
  });

  it("replaces a record of the same id and keeps the list newest first", () => {
    const older = record({ id: "x", updatedAt: "2026-01-01T00:00:00Z" });
    const other = record({ id: "y", updatedAt: "2026-02-01T00:00:00Z" });
    const newer = record({ id: "x", updatedAt: "2026-03-01T00:00:00Z", workflowVersion: "2.0.0" });
    expect(insertOrReplace([older, other], newer).map((entry) => [entry.id, entry.workflowVersion])).toEqual([
      ["x", "2.0.0"],
      ["y", "1.0.0"],
    ]);
  });

  const legacy = record({ id: "legacy-1", organizationId: null });
  const claims: Array<{ name: string; records: ProjectInstanceRecord[]; request: [string, string, string]; outcome: string }> = [
    { name: "the one matching legacy record", records: [legacy], request: ["org-a", "brief", "~/VornixProjects/brief"], outcome: "ok" },
    {
      name: "no match",
      records: [legacy],
      request: ["org-a", "brief", "~/VornixProjects/other"],
      outcome: "No recoverable legacy project record matches this workflow and folder.",
    },
    {
      name: "two matches",
      records: [legacy, { ...legacy, id: "legacy-2" }],
      request: ["org-a", "brief", "~/VornixProjects/brief"],
      outcome: "Multiple legacy project records match this workflow and folder; contact Vornix support.",
    },
    {
      name: "a target id already present",
      records: [legacy, record({ id: "org-a:brief:~/VornixProjects/brief" })],
      request: ["org-a", "brief", "~/VornixProjects/brief"],
      outcome: "A project record already exists for this organization and folder.",
    },
    {
      name: "a slug with surrounding whitespace",
      records: [legacy],
      request: ["org-a", " brief", "~/VornixProjects/brief"],
      outcome: "Legacy project claim workflowSlug is required and must not contain surrounding whitespace.",
    },
    {
      name: "an empty project root",
      records: [legacy],
      request: ["org-a", "brief", ""],
      outcome: "Legacy project claim projectRoot is required and must not contain surrounding whitespace.",
    },
  ];
  it.each(claims)("legacy claim: $name", ({ records, request, outcome }) => {
    const before = JSON.stringify(records);
    const message = thrown(() => claimLegacy(records, ...request));
    expect(message).toBe(outcome);
    expect(JSON.stringify(records)).toBe(before);
    if (outcome === "ok") {
      const { claimed, records: after } = claimLegacy(records, ...request);
      expect(claimed).toEqual({ ...legacy, id: "org-a:brief:~/VornixProjects/brief", organizationId: "org-a" });
      expect(after).toEqual([claimed]);
    }
  });
});

describe("answers of a backend", () => {
  function routed(backend: EffectiveBackend, store: Partial<ProjectInstanceBackendStore>): CheckedProjectInstances {
    return checkedProjectInstances(() => ({ backend, store: store as ProjectInstanceBackendStore }));
  }

  const claims: Array<[EffectiveBackend, unknown, string]> = [
    ["native", record({ id: "c", projectRoot: "~/VornixProjects/other" }), "Native returned an invalid recovered project record."],
    ["gateway", record({ id: "c", organizationId: "org-b" }), "Gateway returned an invalid recovered project record."],
    ["gateway", null, "Gateway returned an invalid recovered project record."],
    ["native", record({ id: "c" }), "ok"],
  ];
  it.each(claims)("a %s claim answer %j", async (backend, answer, outcome) => {
    const checked = routed(backend, { claimLegacy: async () => answer });
    const result = await checked.claimLegacy("org-a", "brief", "~/VornixProjects/brief").then(
      () => "ok",
      (error: Error) => error.message,
    );
    expect(result).toBe(outcome);
  });

  const puts: Array<[EffectiveBackend, string | null, boolean]> = [
    ["gateway", " org-a", false],
    ["browser", "", false],
    ["gateway", "org-a", true],
    // The native store checks the organization itself.
    ["native", " org-a", true],
  ];
  it.each(puts)("a put through %s with organization %j reaches the backend: %s", async (backend, organizationId, reaches) => {
    let reached = false;
    const checked = routed(backend, {
      put: async () => {
        reached = true;
      },
    });
    const outcome = await checked.put(record({ id: "p", organizationId })).then(
      () => "ok",
      (error: Error) => error.message,
    );
    expect(reached).toBe(reaches);
    expect(outcome).toBe(reaches ? "ok" : "Project instance organization is required.");
  });

  it("reads an invalid or foreign single record as none", async () => {
    const checked = routed("gateway", { get: async () => record({ id: "g", organizationId: "org-b" }) });
    expect(await checked.get("org-a", "g")).toBeNull();
  });
});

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
      ["recoverLegacy", (store) => store.recoverLegacy("brief", "~/VornixProjects/brief"), "Could not recover the legacy project record."],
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

  const preconditions: Array<[string, (store: ReturnType<typeof createProjectInstanceStore>) => Promise<unknown>, string]> = [
    ["upsert before any load", (store) => store.upsert(record({ id: "u" })), "Project instance organization does not match the active organization."],
    ["recoverLegacy before any load", (store) => store.recoverLegacy("brief", "~/x"), "Project instance organization is not loaded."],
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
    const store = createProjectInstanceStore(checkedProjectInstances(() => ({ backend: "browser", store: demo.projectInstances })));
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
