import { describe, expect, it } from "vitest";
import { caught } from "../../tests/support/ruleError";
import {
  SCHEMA_2_DIRECTORIES,
  SCHEMA_2_PATH_POLICIES,
  directoryList,
  seedFileList,
  validateRelease,
  type ReleaseFile,
  type ReleaseWorkflow,
  type SeedFile,
} from "./manifest";

describe("seed file and directory lists", () => {
  const workflowWithSeeds = (seeds: SeedFile[]): ReleaseWorkflow =>
    ({
      id: "w",
      slug: "w",
      name: "W",
      version: "1",
      supported_tools: [],
      skills: [],
      files: [],
      initialization: { files: seeds },
    }) as ReleaseWorkflow;
  const seed = (logicalPath: string | undefined, target?: string): SeedFile =>
    ({ logical_path: logicalPath, target, download_url: "", sha256: "" }) as SeedFile;

  const cases: [string, SeedFile[], string[] | { code: string; message: string }][] = [
    ["keeps manifest order", [seed("b.md"), seed("a.md")], ["b.md", "a.md"]],
    ["falls back to the older target member", [seed(undefined, "./old.md")], ["old.md"]],
    [
      "needs a path",
      [seed(undefined)],
      { code: "PROJECT_SEED_PATH_MISSING", message: "Project seed file is missing a logical path." },
    ],
    [
      "refuses paths differing only in case",
      [seed("Notes.md"), seed("notes.MD")],
      { code: "DUPLICATE_PROJECT_SEED_FILE", message: "notes.MD: collides with Notes.md." },
    ],
    [
      "refuses a file below another file",
      [seed("docs"), seed("docs/a.md")],
      {
        code: "PROJECT_FILE_PATH_COLLISION",
        message: "docs/a.md: file paths cannot contain another file path (docs).",
      },
    ],
    [
      "refuses a file above another file",
      [seed("Docs/a.md"), seed("docs")],
      {
        code: "PROJECT_FILE_PATH_COLLISION",
        message: "docs: file paths cannot contain another file path (Docs/a.md).",
      },
    ],
    ["lets sibling prefixes pass", [seed("doc"), seed("docs/a.md")], ["doc", "docs/a.md"]],
  ];
  it.each(cases)("seed list %s", (_name, seeds, expected) => {
    const outcome = caught(() => seedFileList(workflowWithSeeds(seeds)));
    if (Array.isArray(expected)) {
      expect(outcome).toBe("ok");
      expect(seedFileList(workflowWithSeeds(seeds)).map((entry) => entry.logicalPath)).toEqual(expected);
    } else {
      expect(outcome).toEqual(expected);
    }
  });

  it("uses seed_files when files is absent", () => {
    const workflow = workflowWithSeeds([]);
    workflow.initialization = { seed_files: [seed("x.md")] };
    expect(seedFileList(workflow).map((entry) => entry.logicalPath)).toEqual(["x.md"]);
  });

  it("refuses duplicate directories regardless of case", () => {
    expect(directoryList(["./inputs", "drafts/"])).toEqual(["inputs", "drafts"]);
    expect(caught(() => directoryList(["Inputs", "inputs/"]))).toEqual({
      code: "DUPLICATE_PROJECT_DIRECTORY",
      message: "inputs: collides with Inputs.",
    });
  });
});

// ---------------------------------------------------------------------------
// Schema 2

const DIGEST = "ab".repeat(32);
const IDENTITY = `sha256:${"c".repeat(64)}`;

function managedSeed(path: string): SeedFile {
  return {
    id: `seed-${path}`,
    logical_path: path,
    download_url: "https://hub.test/a",
    sha256: DIGEST,
    size_bytes: 1,
    target_path_template: `{project_dir}/${path}`,
    file_identity: IDENTITY,
    ownership: "managed",
    owner: "vornix",
    lifecycle: "managed",
    overwrite_policy: "replace",
    base: {
      release_id: "rel-2",
      release_version: "2.0.0",
      release_file_id: `seed-${path}`,
      sha256: DIGEST.toUpperCase(),
    },
  };
}

function customerSeed(path: string): SeedFile {
  return {
    id: `seed-${path}`,
    logical_path: path,
    download_url: "https://hub.test/a",
    sha256: DIGEST,
    target_path_template: `{project_dir}/${path}`,
    file_identity: IDENTITY,
    ownership: "customer",
    owner: "customer",
    lifecycle: "customer_preserved",
    overwrite_policy: "never",
  };
}

function releaseFile(path: string): ReleaseFile {
  const seed = managedSeed(path);
  return {
    ...seed,
    id: `file-${path}`,
    logical_path: path,
    target_path_template: `{codex_skills_dir}/${path}`,
    size_bytes: 1,
    base: { ...seed.base, release_file_id: `file-${path}` },
  } as ReleaseFile;
}

function schema2Workflow(): ReleaseWorkflow {
  return {
    id: "wf",
    slug: "wf",
    name: "WF",
    version: "2.0.0",
    release_id: "rel-2",
    supported_tools: ["codex"],
    skills: [],
    files: [releaseFile("skills/a/SKILL.md")],
    initialization: {
      schema_version: "2",
      layout: "managed_workflow_v1",
      create_directories: [...SCHEMA_2_DIRECTORIES],
      path_policies: SCHEMA_2_PATH_POLICIES.map((policy) => ({ ...policy })),
      files: [
        managedSeed("AGENTS.md"),
        managedSeed("vornix/instructions/main.md"),
        customerSeed("customer/profile.md"),
        customerSeed("customer/custom-instructions.md"),
        customerSeed("customer/configuration.md"),
      ],
    },
  };
}

type Mutation = (workflow: ReleaseWorkflow) => void;
const init = (workflow: ReleaseWorkflow) => workflow.initialization!;
const seedAt = (workflow: ReleaseWorkflow, index: number) => init(workflow).files![index]!;

describe("schema-2 contract", () => {
  const cases: [string, Mutation, string | null][] = [
    ["a complete layout passes", () => {}, null],
    [
      "a base digest differing only in case passes",
      (w) => {
        w.files[0]!.base!.sha256 = DIGEST.toUpperCase();
      },
      null,
    ],
    [
      "a customer seed owned by user passes",
      (w) => {
        seedAt(w, 2).ownership = "user";
      },
      null,
    ],
    [
      "the layout must be managed_workflow_v1",
      (w) => {
        init(w).layout = "flat";
      },
      "schema v2 requires layout flat.",
    ],
    [
      "required directories must be created",
      (w) => {
        init(w).create_directories = ["runtime", "vornix/skills"];
      },
      "schema v2 is missing required directories: vornix/instructions, vornix/resources, workspace/inbox, workspace/clients, workspace/outputs, workspace/archive.",
    ],
    [
      "the path policy contract must be present",
      (w) => {
        delete init(w).path_policies;
      },
      "schema v2 requires the complete ordered path policy contract.",
    ],
    [
      "the path policy contract must be complete",
      (w) => {
        init(w).path_policies!.pop();
      },
      "schema v2 requires the complete ordered path policy contract.",
    ],
    [
      "the path policy order binds",
      (w) => {
        init(w).path_policies!.reverse();
      },
      "schema v2 path policy 1 does not match AGENTS.md.",
    ],
    [
      "a customer policy may not carry a migration policy, even null",
      (w) => {
        init(w).path_policies![3]!.migration_policy = null;
      },
      "schema v2 path policy 4 does not match customer/custom-instructions.md.",
    ],
    [
      "a policy member must match exactly",
      (w) => {
        init(w).path_policies![6]!.rebuild_policy = "App";
      },
      "schema v2 path policy 7 does not match runtime/.",
    ],
    [
      "required seed files must be present",
      (w) => {
        init(w).files!.splice(2, 1);
      },
      "schema v2 is missing required composition files: customer/profile.md.",
    ],
    [
      "a seed target must be its project locator",
      (w) => {
        seedAt(w, 0).target_path_template = "{project_dir}/other.md";
      },
      "AGENTS.md: schema v2 file identity or target locator is invalid.",
    ],
    [
      "a seed identity must be a lower-case digest",
      (w) => {
        seedAt(w, 2).file_identity = `sha256:${"C".repeat(64)}`;
      },
      "customer/profile.md: schema v2 file identity or target locator is invalid.",
    ],
    [
      "a seed needs an id",
      (w) => {
        delete seedAt(w, 1).id;
      },
      "vornix/instructions/main.md: schema v2 file identity or target locator is invalid.",
    ],
    [
      "managed seeds must be replaceable",
      (w) => {
        seedAt(w, 0).overwrite_policy = "never";
      },
      "AGENTS.md: managed files must be Vornix-owned, managed, and replaceable.",
    ],
    [
      "managed seeds must be bound to the release",
      (w) => {
        seedAt(w, 1).base!.release_version = "1.0.0";
      },
      "vornix/instructions/main.md: managed base metadata is not bound to the current release file.",
    ],
    [
      "customer seeds carry no base",
      (w) => {
        seedAt(w, 3).base = managedSeed("x").base;
      },
      "customer/custom-instructions.md: customer files must be customer-owned, preserved, and never overwritten.",
    ],
    [
      "customer seeds are never overwritten",
      (w) => {
        seedAt(w, 4).overwrite_policy = "skip_if_exists";
      },
      "customer/configuration.md: customer files must be customer-owned, preserved, and never overwritten.",
    ],
    [
      "seeds must stay in the named areas",
      (w) => {
        init(w).files!.push({ ...customerSeed("notes.md") });
      },
      "notes.md: schema v2 Release files must stay under AGENTS.md, vornix/, or customer/.",
    ],
    [
      "release files need managed lifecycle metadata",
      (w) => {
        w.files[0]!.owner = "customer";
      },
      "skills/a/SKILL.md: managed lifecycle metadata is incomplete or invalid.",
    ],
    [
      "release files must name their own id in the base",
      (w) => {
        w.files[0]!.base!.release_file_id = "other";
      },
      "skills/a/SKILL.md: managed base metadata is not bound to the current release file.",
    ],
    [
      "release files must match the base digest",
      (w) => {
        w.files[0]!.base!.sha256 = "00".repeat(32);
      },
      "skills/a/SKILL.md: managed base metadata is not bound to the current release file.",
    ],
    [
      "a release without a release id cannot bind",
      (w) => {
        delete w.release_id;
        for (const f of [w.files[0]!, seedAt(w, 0), seedAt(w, 1)]) delete f.base!.release_id;
      },
      "AGENTS.md: managed base metadata is not bound to the current release file.",
    ],
  ];
  it.each(cases)("%s", (_name, mutate, message) => {
    const workflow = schema2Workflow();
    mutate(workflow);
    const outcome = caught(() => validateRelease(workflow));
    expect(outcome).toEqual(message === null ? "ok" : { code: "WORKFLOW_MANIFEST_V2_INVALID", message });
  });

  it("applies only the general rules to other schema versions", () => {
    const workflow = schema2Workflow();
    init(workflow).schema_version = "1";
    init(workflow).files!.push(customerSeed("notes.md"));
    init(workflow).layout = "anything";
    expect(caught(() => validateRelease(workflow))).toBe("ok");
    init(workflow).schema_version = "2";
    expect(caught(() => validateRelease(workflow))).toMatchObject({ code: "WORKFLOW_MANIFEST_V2_INVALID" });
  });

  it("does nothing for a release without an initialization", () => {
    const workflow = schema2Workflow();
    workflow.initialization = null;
    workflow.files[0]!.owner = "nobody";
    expect(caught(() => validateRelease(workflow))).toBe("ok");
  });
});
