import { describe, expect, it } from "vitest";

import type { ReleaseManifest, ReleaseWorkflow } from "../release/manifest";
import {
  canonicalWorkflowText,
  guardRefreshedManifest,
  ProjectManifestRefreshError,
  type GuardExpectations,
} from "./manifestGuard";

const DIGEST = "a".repeat(64);

function workflow(): ReleaseWorkflow {
  return {
    id: "wf-content",
    slug: "content-workflow",
    name: "Content Workflow",
    version: "1.3.1",
    release_id: "rel-131",
    delivery_content_sha256: "d".repeat(64),
    supported_tools: ["codex"],
    skills: [],
    files: [
      {
        id: "file-1",
        logical_path: "skills/seo/SKILL.md",
        download_url: "https://hub.test/a?signature=1",
        target_path_template: "{codex_skills_dir}/seo/SKILL.md",
        sha256: DIGEST,
        size_bytes: 3,
      },
    ],
    initialization: {
      required_variables: ["account_name"],
      files: [
        { id: "seed-1", logical_path: "AGENTS.md", download_url: "https://hub.test/b?signature=1", sha256: DIGEST },
      ],
    },
  };
}

function manifest(change: (m: ReleaseManifest) => void = () => undefined): ReleaseManifest {
  const m: ReleaseManifest = {
    manifest_snapshot_id: "snap-2",
    organization: {
      id: "org-1",
      slug: "acme",
      name: "Acme",
      projects_root_policy: { base: "home", relative_path: "Acme", apply: "default" },
    },
    device: { id: "dev-1", platform: "macos", app_version: "0.1.10" },
    workflows: [workflow()],
  };
  change(m);
  return m;
}

const expectations: GuardExpectations = {
  organizationId: "org-1",
  deviceId: "dev-1",
  platform: "macos",
  workflowId: "wf-content",
  workflowSlug: "content-workflow",
  projectsRootPolicy: { base: "home", relative_path: "Acme", apply: "default" },
  deviceKeepsOwnRoot: false,
};

const first = (m: ReleaseManifest): ReleaseWorkflow => m.workflows[0]!;

describe("manifest refresh guard", () => {
  it("lets a release through whose download links were only re-signed", () => {
    const refreshed = manifest((m) => {
      first(m).files[0]!.download_url = "https://hub.test/a?signature=2";
      first(m).initialization!.files![0]!.download_url = "https://hub.test/b?signature=2";
    });
    expect(guardRefreshedManifest(refreshed, workflow(), expectations)).toBe(first(refreshed));
  });

  it("ignores the order of members when comparing release content", () => {
    const reversed = (value: unknown): unknown => {
      if (Array.isArray(value)) return value.map(reversed);
      if (typeof value !== "object" || value === null) return value;
      return Object.fromEntries(
        Object.entries(value)
          .reverse()
          .map(([name, member]) => [name, reversed(member)]),
      );
    };
    expect(canonicalWorkflowText(reversed(workflow()) as ReleaseWorkflow)).toBe(canonicalWorkflowText(workflow()));
  });

  it.each<[string, (m: ReleaseManifest) => void, GuardExpectations, string]>([
    ["another organization", (m) => (m.organization.id = "org-2"), expectations, "MANIFEST_ORGANIZATION_MISMATCH"],
    ["another device", (m) => (m.device.id = "dev-2"), expectations, "MANIFEST_DEVICE_MISMATCH"],
    ["another platform", (m) => (m.device.platform = "windows"), expectations, "MANIFEST_DEVICE_MISMATCH"],
    [
      "a changed projects-root policy",
      (m) => (m.organization.projects_root_policy = { base: "home", relative_path: "Other", apply: "default" }),
      expectations,
      "MANIFEST_PROJECTS_ROOT_POLICY_CHANGED",
    ],
    [
      "a policy that appeared",
      () => undefined,
      { ...expectations, projectsRootPolicy: null },
      "MANIFEST_PROJECTS_ROOT_POLICY_CHANGED",
    ],
    ["a workflow that is gone", (m) => (m.workflows = []), expectations, "MANIFEST_WORKFLOW_MISMATCH"],
    ["a workflow with another slug", (m) => (first(m).slug = "renamed"), expectations, "MANIFEST_WORKFLOW_MISMATCH"],
    ["a new release", (m) => (first(m).release_id = "rel-132"), expectations, "MANIFEST_RELEASE_CHANGED"],
    [
      "a changed file digest",
      (m) => (first(m).files[0]!.sha256 = "b".repeat(64)),
      expectations,
      "MANIFEST_RELEASE_CONTENT_CHANGED",
    ],
    [
      "a changed seed digest",
      (m) => (first(m).initialization!.files![0]!.sha256 = "b".repeat(64)),
      expectations,
      "MANIFEST_RELEASE_CONTENT_CHANGED",
    ],
    [
      "an upper-case content digest",
      (m) => (first(m).delivery_content_sha256 = "D".repeat(64)),
      expectations,
      "MANIFEST_RELEASE_CONTENT_CHANGED",
    ],
    [
      "a changed content digest",
      (m) => (first(m).delivery_content_sha256 = "e".repeat(64)),
      expectations,
      "MANIFEST_RELEASE_CONTENT_CHANGED",
    ],
  ])("refuses %s", (_case, change, expected, code) => {
    const refused = (): unknown => guardRefreshedManifest(manifest(change), workflow(), expected);
    expect(refused).toThrow(ProjectManifestRefreshError);
    expect(refused).toThrow(expect.objectContaining({ name: "ProjectManifestRefreshError", code }));
  });

  it("does not hold a device that keeps its own root to the organization's policy", () => {
    const refreshed = manifest((m) => (m.organization.projects_root_policy = null));
    expect(() =>
      guardRefreshedManifest(refreshed, workflow(), { ...expectations, deviceKeepsOwnRoot: true }),
    ).not.toThrow();
  });

  it("tells the user a new release needs a fresh review", () => {
    expect(() =>
      guardRefreshedManifest(
        manifest((m) => (first(m).release_id = "rel-2")),
        workflow(),
        expectations,
      ),
    ).toThrow("A new Workflow release is available. Review the refreshed project plan, then initialize again.");
  });
});
