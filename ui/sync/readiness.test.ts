import { describe, expect, it } from "vitest";
import { createTranslator } from "../i18n/translator";
import type { ProjectInstanceRecord } from "../local/types";
import {
  findManifestWorkflow,
  readinessCounts,
  summaryHeadline,
  workflowLink,
  workflowReadiness,
  type ManifestWorkflowReadiness,
  type ReadinessInput,
  type ReadinessStatus,
} from "./readiness";

const record = (
  workflowSlug: string,
  workflowVersion: string,
  updatedAt: string,
  projectRoot = `/p/${updatedAt}`,
): ProjectInstanceRecord => ({
  id: `org-1:${workflowSlug}:${projectRoot}`,
  organizationId: "org-1",
  workflowSlug,
  workflowVersion,
  releaseId: null,
  projectRoot,
  variables: {},
  directories: [],
  files: [],
  initializedAt: updatedAt,
  updatedAt,
});

const manifestEntry = (partial: Partial<ManifestWorkflowReadiness> = {}): ManifestWorkflowReadiness => ({
  version: "2.0.0",
  initialization: { schema_version: "2" } as unknown as ManifestWorkflowReadiness["initialization"],
  required_tools: { vornix_toolbox: [], external_cli: [] },
  ...partial,
});

const base: ReadinessInput = {
  workflow: { enabled: true, slug: "research", current_version: "1.9.0" },
  manifestWorkflow: manifestEntry(),
  records: [record("research", "2.0.0", "2025-01-02T00:00:00Z")],
  manifestAvailable: true,
  recordsAvailable: true,
};

describe("workflow readiness", () => {
  const cases: [string, Partial<ReadinessInput>, ReadinessStatus][] = [
    ["a project at the manifest's version with declared tools is initialized", {}, "initialized"],
    [
      "an empty required_tools object still counts as declared",
      { manifestWorkflow: manifestEntry({ required_tools: {} }) },
      "initialized",
    ],
    ["a disabled workflow is paused", { workflow: { ...base.workflow, enabled: false } }, "paused"],
    [
      "a disabled workflow is paused even when nothing could be loaded",
      {
        workflow: { ...base.workflow, enabled: false },
        manifestAvailable: false,
        recordsAvailable: false,
        manifestWorkflow: null,
      },
      "paused",
    ],
    ["no manifest means the status is unavailable", { manifestAvailable: false }, "status_unavailable"],
    ["unavailable records mean the status is unavailable", { recordsAvailable: false }, "status_unavailable"],
    ["a workflow missing from the manifest cannot be set up", { manifestWorkflow: undefined }, "setup_unavailable"],
    [
      "a release without initialization cannot be set up",
      { manifestWorkflow: manifestEntry({ initialization: null }) },
      "setup_unavailable",
    ],
    ["no project record needs setup", { records: [record("other", "2.0.0", "2025-01-03T00:00:00Z")] }, "setup_needed"],
    [
      "the latest project at an older version has an update",
      {
        records: [
          record("research", "2.0.0", "2025-01-01T00:00:00Z"),
          record("research", "1.0.0", "2025-02-01T00:00:00Z"),
        ],
      },
      "update_available",
    ],
    [
      "a release without required_tools needs a check",
      { manifestWorkflow: manifestEntry({ required_tools: undefined }) },
      "check_required",
    ],
    [
      "a null required_tools needs a check",
      { manifestWorkflow: manifestEntry({ required_tools: null }) },
      "check_required",
    ],
  ];
  it.each(cases)("%s", (_name, change, expected) => {
    expect(workflowReadiness({ ...base, ...change }).status).toBe(expected);
  });

  it("counts this workflow's records, picks the newest as latest and prefers the manifest's version", () => {
    const newest = record("research", "2.0.0", "2025-03-01T00:00:00Z", "/p/newest");
    const readiness = workflowReadiness({
      ...base,
      records: [
        record("research", "1.0.0", "2025-01-01T00:00:00Z"),
        newest,
        record("other", "2.0.0", "2025-04-01T00:00:00Z"),
      ],
    });
    expect(readiness).toMatchObject({
      status: "initialized",
      tone: "success",
      projectCount: 2,
      deliveredVersion: "2.0.0",
    });
    expect(readiness.latestRecord).toBe(newest);
    expect(workflowReadiness({ ...base, manifestWorkflow: null, records: [] })).toMatchObject({
      projectCount: 0,
      latestRecord: null,
      deliveredVersion: "1.9.0",
    });
  });

  it("finds the manifest workflow by id first, then by slug", () => {
    const manifest = {
      workflows: [
        { id: "w-2", slug: "research", version: "by-slug" },
        { id: "w-1", slug: "renamed", version: "by-id" },
      ],
    } as never;
    expect(findManifestWorkflow(manifest, { id: "w-1", slug: "research" })?.version).toBe("by-id");
    expect(findManifestWorkflow(manifest, { id: "w-9", slug: "research" })?.version).toBe("by-slug");
    expect(findManifestWorkflow(null, { id: "w-1", slug: "research" })).toBeUndefined();
  });
});

describe("dashboard summary", () => {
  const t = createTranslator("en");
  const cases: [string, ReadinessStatus[], "idle" | "syncing" | "synced" | "failed", string, string][] = [
    ["a failed sync comes first", ["setup_needed"], "failed", "Workflow sync needs attention.", "danger"],
    ["then a running sync", [], "syncing", "Refreshing workflow status...", "accent"],
    ["then no workflows", [], "synced", "No workflows yet.", "neutral"],
    [
      "one workflow needing attention",
      ["initialized", "setup_needed", "paused"],
      "synced",
      "1 workflow needs attention.",
      "warning",
    ],
    [
      "several needing attention",
      ["status_unavailable", "check_required"],
      "idle",
      "2 workflows need attention.",
      "warning",
    ],
    [
      "paused workflows need no attention",
      ["initialized", "paused"],
      "synced",
      "All workflows are initialized.",
      "success",
    ],
  ];
  it.each(cases)("%s", (_name, statuses, sync, title, tone) => {
    const headline = summaryHeadline({ status: sync }, readinessCounts(statuses));
    expect(t(headline.title, headline.count === undefined ? undefined : { count: headline.count })).toBe(title);
    expect(headline.tone).toBe(tone);
  });

  it("a paused workflow counts neither as initialized nor as needing attention", () => {
    expect(readinessCounts(["paused", "initialized", "setup_needed", "update_available"])).toEqual({
      total: 4,
      initialized: 1,
      paused: 1,
      needAttention: 2,
    });
  });
});

describe("card links to the workflow page", () => {
  const cases: [{ id: string; slug: string }, string][] = [
    [{ id: "w-1", slug: "research" }, "/workflows?workflow=research"],
    [{ id: "w 1/2", slug: "" }, "/workflows?workflow=w%201%2F2"],
    [{ id: "w-1", slug: "a&b=c" }, "/workflows?workflow=a%26b%3Dc"],
  ];
  it.each(cases)("%j → %s", (workflow, expected) => {
    expect(workflowLink(workflow)).toBe(expected);
  });
});
