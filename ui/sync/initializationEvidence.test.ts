import { describe, expect, it } from "vitest";

import type { ReleaseWorkflow, SeedFile } from "../release/manifest";
import { projectLocator, reportableInitializationCode } from "./initializationEvidence";

function workflowWith(seed: Partial<SeedFile>): ReleaseWorkflow {
  return {
    id: "wf",
    slug: "wf",
    name: "Workflow",
    version: "1.0.0",
    supported_tools: [],
    skills: [],
    files: [],
    initialization: { files: [{ id: "seed-1", logical_path: "notes/a.md", download_url: "u", sha256: "0", ...seed }] },
  };
}

describe("initialization evidence", () => {
  it.each<[string, string | null, string | null, string | null]>([
    ["a sync-run code", "CHECKSUM_MISMATCH", null, "CHECKSUM_MISMATCH"],
    ["an artifact link code", "ARTIFACT_URL_EXPIRED", "CHECKSUM_MISMATCH: x", "ARTIFACT_URL_EXPIRED"],
    [
      "a code only in the message",
      "PROJECT_CONFLICT",
      "ARTIFACT_URL_SIGNATURE_REQUIRED: unsigned",
      "ARTIFACT_URL_SIGNATURE_REQUIRED",
    ],
    ["an unreportable code", "PROJECT_CONFLICT", "Project contains files that cannot be overwritten.", null],
  ])("reports %s as the hub allows", (_case, code, message, reported) => {
    expect(reportableInitializationCode(code, message)).toBe(reported);
  });

  it.each<[string, Partial<SeedFile>, string | null, string, string]>([
    [
      "its own project template",
      { target_path_template: " {project_dir}/notes/a.md " },
      "seed-1",
      "notes/a.md",
      "{project_dir}/notes/a.md",
    ],
    [
      "a template found by logical path",
      { target_path_template: "{project_dir}/x/a.md" },
      null,
      "notes/a.md",
      "{project_dir}/x/a.md",
    ],
    [
      "a template outside the project",
      { target_path_template: "{codex_skills_dir}/a.md" },
      "seed-1",
      "notes/a.md",
      "{project_dir}/notes/a.md",
    ],
    [
      "a template that climbs out",
      { target_path_template: "{project_dir}/../a.md" },
      "seed-1",
      "notes/a.md",
      "{project_dir}/notes/a.md",
    ],
    ["no template and an unsafe path", {}, "seed-2", "C:/a.md", "{project_dir}/unresolved"],
  ])("places a project file by %s", (_case, seed, releaseFileId, logicalPath, locator) => {
    expect(projectLocator(workflowWith(seed), { releaseFileId, logicalPath })).toBe(locator);
  });
});
