import { describe, expect, it } from "vitest";

import type { ReleaseWorkflow, SeedFile } from "../release/manifest";
import { ProjectInitializationError, assertContained, assertStrictlyContained } from "../release/pathRules";
import {
  assertNoWhitespace,
  assertProjectFolder,
  checkSeedOwnership,
  checkVariable,
  convertSeparators,
  defaultProjectFolder,
  expandFolderTemplate,
  fileStatus,
  joinProjectPath,
  pathArea,
  planInitialization,
  validateInitializationRequest,
  type ConflictMode,
  type InitializationRequest,
} from "./projectPaths";

/** "ok", the returned value, or "CODE: message" of the rule's error. */
function outcome(run: () => unknown): string {
  try {
    const value = run();
    return value === undefined ? "ok" : String(value);
  } catch (error) {
    expect(error).toBeInstanceOf(ProjectInitializationError);
    const { code, message } = error as ProjectInitializationError;
    return `${code}: ${message}`;
  }
}

describe("containment in the projects root", () => {
  const cases: Array<[string, string, string, "contained" | "strict"]> = [
    ["~/VornixProjects", "~/VornixProjects", "ok", "contained"],
    [
      "~/VornixProjects",
      "~/VornixProjects",
      "PROJECT_ROOT_MUST_BE_DESCENDANT: ~/VornixProjects: each Workflow project must use its own directory below ~/VornixProjects.",
      "strict",
    ],
    ["~/VornixProjects", "~/VornixProjects/brief", "ok", "strict"],
    [
      "~/VornixProjects",
      "~/Documents/brief",
      "PROJECT_PATH_OUTSIDE_ROOT: ~/Documents/brief: project path must stay inside ~/VornixProjects.",
      "strict",
    ],
    ["D:\\Work\\Projects", "d:/work/PROJECTS/Brief", "ok", "strict"],
    [
      "/home/ada/VornixProjects",
      "~/VornixProjects/brief",
      "PROJECT_PATH_OUTSIDE_ROOT: ~/VornixProjects/brief: project path must stay inside /home/ada/VornixProjects.",
      "strict",
    ],
    [
      "~/VornixProjects",
      "~/VornixProjects/.git",
      "SENSITIVE_PROJECT_PATH: projectRoot: .git is not allowed in Workflow project paths.",
      "contained",
    ],
    [
      "~/VornixProjects",
      "VornixProjects/brief",
      "PROJECT_PATH_NOT_ABSOLUTE: projectRoot: use ~, a POSIX root, a Windows drive, or a UNC path.",
      "contained",
    ],
  ];
  it.each(cases)("root %j, path %j: %s", (root, path, expected, rule) => {
    expect(
      outcome(() => (rule === "strict" ? assertStrictlyContained(root, path) : void assertContained(root, path))),
    ).toBe(expected);
  });
});

describe("a project folder on its own", () => {
  it.each([
    ["~/Elsewhere/acme-brief", "ok"],
    ["/srv/projects/acme-brief", "ok"],
    ["~", "PROJECT_ROOT_MUST_BE_DESCENDANT: ~: a Workflow project needs a directory of its own."],
    [
      "projects/acme-brief",
      "PROJECT_PATH_NOT_ABSOLUTE: projectRoot: use ~, a POSIX root, a Windows drive, or a UNC path.",
    ],
    ["~/a/../acme-brief", "UNSAFE_PROJECT_PATH: projectRoot: parent traversal is not allowed."],
    ["~/.ssh/acme-brief", "SENSITIVE_PROJECT_PATH: projectRoot: .ssh is not allowed in Workflow project paths."],
  ])("%j: %s", (folder, expected) => {
    expect(outcome(() => assertProjectFolder(folder))).toBe(expected);
  });
});

describe("whitespace, joining and separators", () => {
  it.each([
    [
      "~/VornixProjects/my brief",
      "PROJECT_PATH_WHITESPACE_NOT_ALLOWED: projectRoot: Workflow project paths cannot contain whitespace.",
    ],
    [
      "~/VornixProjects/brief\t",
      "PROJECT_PATH_WHITESPACE_NOT_ALLOWED: projectRoot: Workflow project paths cannot contain whitespace.",
    ],
    ["~/VornixProjects/brief", "ok"],
  ])("whitespace rule on %j", (path, expected) => {
    expect(outcome(() => assertNoWhitespace(path, "projectRoot"))).toBe(expected);
  });

  const joins: Array<[string, string, string]> = [
    ["~/VornixProjects/", "vornix/a.md", "~/VornixProjects/vornix/a.md"],
    ["C:\\Projects\\", "vornix/a.md", "C:\\Projects\\vornix\\a.md"],
    ["C:", "a.md", "C:\\a.md"],
    ["/", "a.md", "/a.md"],
    ["  ", "a.md", "PROJECT_ROOT_REQUIRED: Project root is required."],
  ];
  it.each(joins)("joins %j and %j", (root, relative, expected) => {
    expect(outcome(() => joinProjectPath(root, relative))).toBe(expected);
  });

  it("converts separators to the root's", () => {
    expect(convertSeparators("C:\\Projects", "C:/Projects/a\\b")).toBe("C:\\Projects\\a\\b");
    expect(convertSeparators("/srv/p", "\\srv\\p\\brief")).toBe("/srv/p/brief");
  });
});

describe("path variables", () => {
  const cases: Array<[string, string, string]> = [
    ["project_slug", "brief-2026", "ok"],
    ["project_slug", "clients/acme", "ok"],
    [
      "project_slug",
      " brief",
      "UNSAFE_PROJECT_VARIABLE: project_slug: leading or trailing whitespace is not allowed in path variables.",
    ],
    ["project_slug", "", "UNSAFE_PROJECT_VARIABLE: project_slug: path variables cannot be empty."],
    [
      "project_slug",
      "a/../b",
      "UNSAFE_PROJECT_VARIABLE: project_slug: parent traversal is not allowed in path variables.",
    ],
    [
      "project_slug",
      "a\\b",
      "UNSAFE_PROJECT_VARIABLE: project_slug: backslashes and null bytes are not allowed in path variables.",
    ],
    [
      "project_slug",
      "/etc",
      "UNSAFE_PROJECT_VARIABLE: project_slug: absolute paths are not allowed in path variables.",
    ],
    ["project_slug", "C:x", "UNSAFE_PROJECT_VARIABLE: project_slug: absolute paths are not allowed in path variables."],
    [
      "project_slug",
      "con",
      "WINDOWS_UNSAFE_PROJECT_PATH: project_slug: con is not a portable Workflow path component.",
    ],
    ["project_slug", "x/.ssh", "SENSITIVE_PROJECT_PATH: project_slug: .ssh is not allowed in Workflow project paths."],
    ["projects_dir", "~/VornixProjects", "ok"],
    [
      "projects_dir",
      "VornixProjects",
      "PROJECT_PATH_NOT_ABSOLUTE: projects_dir: use ~, a POSIX root, a Windows drive, or a UNC path.",
    ],
    [
      "projects_dir",
      "~/.codex/p",
      "SENSITIVE_PROJECT_PATH: projects_dir: .codex is not allowed in Workflow project paths.",
    ],
  ];
  it.each(cases)("%s = %j", (name, value, expected) => {
    expect(outcome(() => checkVariable(name, value))).toBe(expected);
  });

  it("expands a folder template and names an unknown variable", () => {
    expect(
      expandFolderTemplate("{projects_dir}/{workflow_slug}-{project_slug}", {
        projects_dir: "~/VornixProjects",
        workflow_slug: "brief",
        project_slug: "acme",
      }),
    ).toBe("~/VornixProjects/brief-acme");
    expect(outcome(() => expandFolderTemplate("{projects_dir}/{missing}", { projects_dir: "~/P" }))).toBe(
      "UNKNOWN_PROJECT_VARIABLE: missing",
    );
  });

  const folders: Array<[string, string, string]> = [
    ["{projects_dir}/{workflow_slug}-{project_slug}", "~/VornixProjects", "~/VornixProjects/brief-acme"],
    ["{workflow_slug}/{project_slug}", "~/VornixProjects", "~/VornixProjects/brief/acme"],
    [
      "{projects_dir}",
      "~/VornixProjects",
      "PROJECT_ROOT_MUST_BE_DESCENDANT: ~/VornixProjects: each Workflow project must use its own directory below ~/VornixProjects.",
    ],
    [
      "/tmp/{project_slug}",
      "~/VornixProjects",
      "PROJECT_PATH_OUTSIDE_ROOT: /tmp/acme: project path must stay inside ~/VornixProjects.",
    ],
  ];
  it.each(folders)("default project folder from %j", (template, root, expected) => {
    const variables = { projects_dir: root, workflow_slug: "brief", project_slug: "acme" };
    expect(outcome(() => defaultProjectFolder({ default_project_folder: template }, variables, root))).toBe(expected);
  });
});

describe("path areas, ownership and file status", () => {
  const areas: Array<[string, string]> = [
    ["AGENTS.md", "managed"],
    ["agents.md", "managed"],
    ["Vornix/instructions/a.md", "managed"],
    ["./customer//profile.md", "customer"],
    ["workspace/inbox/x", "workspace"],
    ["runtime", "runtime"],
    ["docs/agents.md", "legacy"],
    ["/AGENTS.md", "legacy"],
    ["vornix/../AGENTS.md", "legacy"],
    [" AGENTS.md", "legacy"],
  ];
  it.each(areas)("%j is in area %s", (path, area) => {
    expect(pathArea(path)).toBe(area);
  });

  const seed = (overrides: Partial<SeedFile>): SeedFile => ({
    download_url: "u",
    sha256: "0".repeat(64),
    ...overrides,
  });
  const ownership: Array<[string, Partial<SeedFile>, string]> = [
    [
      "workspace/notes.md",
      { ownership: "managed", overwrite_policy: "replace" },
      "PROJECT_SEED_PATH_NOT_ALLOWED: workspace/notes.md: release files are not allowed in workspace/.",
    ],
    [
      "AGENTS.md",
      { ownership: "managed" },
      "PROJECT_SEED_OVERWRITE_POLICY_MISMATCH: AGENTS.md: unsupported overwrite policy undefined.",
    ],
    [
      "AGENTS.md",
      { ownership: "user", overwrite_policy: "replace" },
      "PROJECT_SEED_OWNERSHIP_MISMATCH: AGENTS.md: Vornix-managed paths require managed ownership.",
    ],
    [
      "customer/profile.md",
      { ownership: "customer", overwrite_policy: "replace" },
      "PROJECT_SEED_OVERWRITE_POLICY_MISMATCH: customer/profile.md: customer seed files must use never or skip_if_exists.",
    ],
    [
      "customer/profile.md",
      { ownership: "managed", overwrite_policy: "never" },
      "PROJECT_SEED_OWNERSHIP_MISMATCH: customer/profile.md: customer paths require customer or user ownership.",
    ],
    [
      "notes.md",
      { ownership: "user", overwrite_policy: "never" },
      "PROJECT_SEED_OWNERSHIP_MISMATCH: notes.md: legacy customer seeds require explicit customer ownership and lifecycle metadata.",
    ],
    [
      "notes.md",
      { ownership: "user", owner: "customer", lifecycle: "customer_preserved", overwrite_policy: "replace" },
      "PROJECT_SEED_OVERWRITE_POLICY_MISMATCH: notes.md: legacy customer seed files must use never or skip_if_exists.",
    ],
    [
      "notes.md",
      { ownership: "user", owner: "customer", lifecycle: "customer_preserved", overwrite_policy: "never" },
      "ok",
    ],
    ["notes.md", { ownership: "managed", overwrite_policy: "replace" }, "ok"],
  ];
  it.each(ownership)("seed %j with %j", (path, metadata, expected) => {
    expect(outcome(() => checkSeedOwnership(seed(metadata), path))).toBe(expected);
  });

  const statuses: Array<[boolean, string, ConflictMode, boolean, string]> = [
    [false, "never", "fail", true, "write"],
    [true, "replace", "fail", false, "blocked_conflict"],
    [true, "replace", "skip", true, "skip_existing"],
    [true, "replace", "skip", false, "skip_existing"],
    [true, "replace", "replace", false, "replace"],
    [true, "replace", "replace", true, "skip_existing"],
    [true, "never", "replace", false, "skip_existing"],
  ];
  it.each(statuses)("exists=%s policy=%s mode=%s customer=%s → %s", (exists, policy, mode, customer, expected) => {
    expect(fileStatus(exists, policy, mode, customer)).toBe(expected);
  });
});

// ---------------------------------------------------------------------------
// The initialization plan

const ROOT = "~/VornixProjects";
const PROJECT = "~/VornixProjects/brief-acme";

function workflow(seeds: SeedFile[], directories: string[] = ["vornix/instructions"]): ReleaseWorkflow {
  return {
    id: "wf",
    slug: "brief",
    name: "Brief",
    version: "1.0.0",
    release_id: "rel-1",
    supported_tools: [],
    skills: [],
    files: [],
    initialization: {
      schema_version: "1",
      default_project_folder: "{projects_dir}/{workflow_slug}-{project_slug}",
      required_variables: ["project_slug"],
      create_directories: directories,
      files: seeds,
    },
  };
}

const agents: SeedFile = {
  id: "s1",
  logical_path: "AGENTS.md",
  download_url: "u1",
  sha256: "a".repeat(64),
  ownership: "managed",
  overwrite_policy: "replace",
  size_bytes: 10,
};
const profile: SeedFile = {
  id: "s2",
  logical_path: "customer/profile.md",
  download_url: "u2",
  sha256: "b".repeat(64),
  ownership: "customer",
  overwrite_policy: "never",
};

function request(overrides: Partial<InitializationRequest> = {}): InitializationRequest {
  return { projectsRoot: ROOT, projectRoot: PROJECT, variables: { project_slug: "acme" }, ...overrides };
}

/** A file system that knows which paths exist and notes every question. */
function disk(existing: string[]) {
  const asked: string[] = [];
  return { asked, exists: async (path: string) => (asked.push(path), existing.includes(path)) };
}

describe("planning an initialization", () => {
  const modes: Array<[ConflictMode, string, string, "ready" | "blocked"]> = [
    ["skip", "skip_existing", "skip_existing", "ready"],
    ["replace", "replace", "skip_existing", "ready"],
    ["fail", "blocked_conflict", "blocked_conflict", "blocked"],
  ];
  it.each(modes)(
    "with conflict mode %s existing managed → %s, customer → %s",
    async (mode, managed, customer, status) => {
      const fs = disk([PROJECT, `${PROJECT}/AGENTS.md`, `${PROJECT}/customer/profile.md`]);
      const plan = await planInitialization(workflow([agents, profile]), fs, request({ conflictMode: mode }));
      expect(plan.files.map((file) => file.status)).toEqual([managed, customer]);
      expect(plan.status).toBe(status);
      expect(plan.conflicts.length).toBe(mode === "replace" ? 1 : 2);
    },
  );

  it("plans the project folder first, then the directories and the files to write", async () => {
    const fs = disk([PROJECT]);
    const plan = await planInitialization(workflow([agents, profile]), fs, request());
    expect(plan.directories).toEqual([
      { relativePath: ".", targetPath: PROJECT, status: "exists" },
      { relativePath: "vornix/instructions", targetPath: `${PROJECT}/vornix/instructions`, status: "create" },
    ]);
    expect(plan.files[0]).toEqual({
      releaseFileId: "s1",
      logicalPath: "AGENTS.md",
      targetPath: `${PROJECT}/AGENTS.md`,
      sha256: "a".repeat(64),
      sizeBytes: 10,
      fileRole: "project_seed",
      ownership: "managed",
      overwritePolicy: "replace",
      existing: false,
      status: "write",
    });
    expect(plan).toMatchObject({
      workflowSlug: "brief",
      workflowVersion: "1.0.0",
      releaseId: "rel-1",
      requiredVariables: ["project_slug"],
      runbook: [],
      status: "ready",
    });
  });

  it("plans a release without an initialization contract as empty without touching the disk", async () => {
    const fs = disk([]);
    const plan = await planInitialization({ ...workflow([]), initialization: null }, fs, request());
    expect(plan).toMatchObject({ status: "empty", projectRoot: PROJECT, directories: [], files: [], conflicts: [] });
    expect(fs.asked).toEqual([]);
  });

  const refusals: Array<[string, ReleaseWorkflow, Partial<InitializationRequest>, string]> = [
    [
      "a project folder with a space, before containment",
      workflow([agents]),
      { projectRoot: "/elsewhere/my brief" },
      "PROJECT_PATH_WHITESPACE_NOT_ALLOWED: projectRoot: Workflow project paths cannot contain whitespace.",
    ],
    [
      "a missing project folder",
      workflow([agents]),
      { projectRoot: "" },
      "PROJECT_ROOT_REQUIRED: Project root is required.",
    ],
    [
      "a missing projects root",
      workflow([agents]),
      { projectsRoot: "" },
      "PROJECTS_ROOT_REQUIRED: Configured projects root is required.",
    ],
    [
      "the projects root itself",
      workflow([agents]),
      { projectRoot: ROOT },
      `PROJECT_ROOT_MUST_BE_DESCENDANT: ${ROOT}: each Workflow project must use its own directory below ${ROOT}.`,
    ],
    [
      "a variable with a parent traversal",
      workflow([agents]),
      { variables: { project_slug: "../x" } },
      "UNSAFE_PROJECT_VARIABLE: project_slug: parent traversal is not allowed in path variables.",
    ],
    [
      "a relative projects_dir",
      workflow([agents]),
      { variables: { project_slug: "acme", projects_dir: "VornixProjects" } },
      "PROJECT_PATH_NOT_ABSOLUTE: projects_dir: use ~, a POSIX root, a Windows drive, or a UNC path.",
    ],
    [
      "a seed below workspace/",
      workflow([{ ...agents, logical_path: "workspace/a.md" }]),
      {},
      "PROJECT_SEED_PATH_NOT_ALLOWED: workspace/a.md: release files are not allowed in workspace/.",
    ],
    [
      "a top-level user seed without an owner",
      workflow([{ ...profile, logical_path: "notes.md", ownership: "user" }]),
      {},
      "PROJECT_SEED_OWNERSHIP_MISMATCH: notes.md: legacy customer seeds require explicit customer ownership and lifecycle metadata.",
    ],
    [
      "a seed where a directory goes",
      workflow([{ ...agents, logical_path: "vornix" }], ["vornix/instructions"]),
      {},
      "PROJECT_FILE_DIRECTORY_COLLISION: vornix: file path collides with project directory vornix/instructions.",
    ],
  ];
  it.each(refusals)("refuses %s", async (_name, release, overrides, expected) => {
    const fs = disk([]);
    const message = await planInitialization(release, fs, request(overrides)).then(
      () => "ok",
      (error: ProjectInitializationError) => `${error.code}: ${error.message}`,
    );
    expect(message).toBe(expected);
    expect(fs.asked).toEqual([]);
    expect(outcome(() => validateInitializationRequest(release, request(overrides)))).toBe(expected);
  });
});
