import { describe, expect, it } from "vitest";

import { projectRecord as record } from "../../tests/support/projectRecord";
import type { EffectiveBackend } from "../local/effectiveBackend";
import type { ProjectInstanceBackendStore, ProjectInstanceRecord } from "../local/types";
import {
  checkedProjectInstances,
  claimLegacy,
  insertOrReplace,
  projectRecordId,
  readRecords,
  sortNewestFirst,
  type CheckedProjectInstances,
} from "./records";

function thrown(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  return "ok";
}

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
  const claims: Array<{
    name: string;
    records: ProjectInstanceRecord[];
    request: [string, string, string];
    outcome: string;
  }> = [
    {
      name: "the one matching legacy record",
      records: [legacy],
      request: ["org-a", "brief", "~/VornixProjects/brief"],
      outcome: "ok",
    },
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
    [
      "native",
      record({ id: "c", projectRoot: "~/VornixProjects/other" }),
      "Native returned an invalid recovered project record.",
    ],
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
  it.each(puts)(
    "a put through %s with organization %j reaches the backend: %s",
    async (backend, organizationId, reaches) => {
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
    },
  );

  it("reads an invalid or foreign single record as none", async () => {
    const checked = routed("gateway", { get: async () => record({ id: "g", organizationId: "org-b" }) });
    expect(await checked.get("org-a", "g")).toBeNull();
  });
});
