import { describe, expect, it } from "vitest";

import { zhCNTable } from "../i18n/table";
import { digest } from "../lib/digest";
import { memoryStorage, type KeyValueStorage } from "../lib/storage";
import type { ProjectInstanceRecord, VersionRecord } from "../local/types";
import {
  CODEX_PATH_MESSAGE,
  OPEN_PATH_UNAVAILABLE_MESSAGE,
  PROJECT_INSTANCES_KEY,
  TOOLBOX_INSPECTION_MESSAGE,
  VERSIONS_KEY,
  createDemoBackend,
  type DemoBackend,
} from "./demoBackend";

const encode = (text: string): Uint8Array => new TextEncoder().encode(text);

function backend(storage: KeyValueStorage = memoryStorage(), navigate: (url: string) => void = () => {}): DemoBackend {
  return createDemoBackend({ storage, navigate });
}

function project(overrides: Partial<ProjectInstanceRecord> = {}): ProjectInstanceRecord {
  const organizationId = overrides.organizationId === undefined ? "org-a" : overrides.organizationId;
  const workflowSlug = overrides.workflowSlug ?? "content-workflow";
  const projectRoot = overrides.projectRoot ?? "~/VornixProjects/content-workflow-acme";
  return {
    id: `${organizationId ?? "legacy"}:${workflowSlug}:${projectRoot}`,
    organizationId,
    workflowSlug,
    workflowVersion: "1.3.1",
    releaseId: "rel-content-131",
    projectRoot,
    variables: {},
    directories: [projectRoot],
    files: [],
    initializedAt: "2026-06-01T10:00:00.000Z",
    updatedAt: "2026-06-01T10:00:00.000Z",
    ...overrides,
  };
}

describe("in-memory files", () => {
  it("commits queued writes in the order they were made, and a failed write does not block the next", async () => {
    const { files } = backend();
    const path = "/demo/skills/a/SKILL.md";
    const writes = [
      files.atomicWrite(path, encode("one")),
      files.atomicWriteIfSha256(path, encode("two"), "0".repeat(64)),
      files.atomicWrite(path, encode("three"), "0644"),
      files.atomicWriteIfSha256(path, encode("four"), (await digest("three")).toUpperCase()),
    ];
    const outcomes = await Promise.allSettled(writes);
    expect(outcomes.map((outcome) => outcome.status)).toEqual(["fulfilled", "rejected", "fulfilled", "fulfilled"]);
    expect((outcomes[1] as PromiseRejectedResult).reason.message).toBe(
      `FILE_PRECONDITION_FAILED: ${path} changed before the managed update could be committed.`,
    );
    expect(outcomes[3]).toEqual({ status: "fulfilled", value: { targetPath: path, sizeBytes: 4 } });
    expect(await files.readText(path)).toBe("four");
    // A conditional write leaves no mode behind.
    expect(files.modeOf(path)).toBeNull();
  });

  const preconditions: Array<{
    name: string;
    existing: string | null;
    expected: () => Promise<string | null>;
    ok: boolean;
  }> = [
    { name: "null expected and no file", existing: null, expected: async () => null, ok: true },
    { name: "null expected and a file", existing: "old", expected: async () => null, ok: false },
    { name: "a matching lower-case digest", existing: "old", expected: () => digest("old"), ok: true },
    {
      name: "a matching upper-case digest",
      existing: "old",
      expected: async () => (await digest("old")).toUpperCase(),
      ok: true,
    },
    { name: "a digest of other bytes", existing: "old", expected: () => digest("other"), ok: false },
    { name: "a digest and no file", existing: null, expected: () => digest("old"), ok: false },
  ];

  it.each(preconditions)("conditional write with $name: ok=$ok", async ({ existing, expected, ok }) => {
    const { files } = backend();
    const path = "~/VornixProjects/p/AGENTS.md";
    if (existing !== null) await files.atomicWrite(path, encode(existing));
    const attempt = files.atomicWriteIfSha256(path, encode("new"), await expected());
    if (ok) {
      await expect(attempt).resolves.toEqual({ targetPath: path, sizeBytes: 3 });
      expect(await files.readText(path)).toBe("new");
    } else {
      await expect(attempt).rejects.toMatchObject({ name: "HostError", code: "FILE_PRECONDITION_FAILED" });
      expect(await files.readText(path)).toBe(existing);
    }
  });

  const parents: Array<{ path: string; directory: string | null }> = [
    { path: "/a/b/file.md", directory: "/a/b" },
    { path: "C:\\tools\\bin\\search", directory: "C:\\tools\\bin" },
    { path: "/file.md", directory: null },
    { path: "file.md", directory: null },
  ];

  it.each(parents)("records the folder of $path", async ({ path, directory }) => {
    const { files } = backend();
    await files.atomicWrite(path, encode("x"), "0755");
    expect(files.modeOf(path)).toBe("0755");
    if (directory !== null) expect(await files.exists(directory)).toBe(true);
    expect(await files.exists(path)).toBe(true);
  });

  it("answers reads, digests and removal of stored files", async () => {
    const { files } = backend();
    await files.ensureDir("/a/empty");
    await files.atomicWrite("/a/b.md", encode("hello"), "0600");
    expect(await files.exists("/a/empty")).toBe(true);
    expect(await files.isWritable("/nowhere")).toBe(true);
    expect(await files.sha256("/a/b.md")).toBe(await digest("hello"));
    await files.remove("/a/b.md");
    expect([await files.readText("/a/b.md"), await files.sha256("/a/b.md"), files.modeOf("/a/b.md")]).toEqual([
      null,
      null,
      null,
    ]);
  });

  it("loses files on reload while records stay", async () => {
    const storage = memoryStorage();
    const first = backend(storage);
    await first.files.atomicWrite("/a.md", encode("a"));
    await first.versions.put({
      workflowSlug: "w",
      workflowVersion: "1",
      releaseId: null,
      skillVersions: {},
      files: [],
      updatedAt: "t",
    });
    await first.projectInstances.put(project());
    const reloaded = backend(storage);
    expect(await reloaded.files.exists("/a.md")).toBe(false);
    expect(await reloaded.versions.list()).toHaveLength(1);
    expect(await reloaded.projectInstances.list("org-a")).toHaveLength(1);
  });
});

describe("version records", () => {
  const record = (slug: string, version: string): VersionRecord => ({
    workflowSlug: slug,
    workflowVersion: version,
    releaseId: null,
    skillVersions: {},
    files: [],
    updatedAt: "2026-06-01T10:00:00.000Z",
  });

  it("keeps one record per workflow, the newest put last, in local storage", async () => {
    const storage = memoryStorage();
    const { versions } = backend(storage);
    await versions.put(record("a", "1"));
    await versions.put(record("b", "1"));
    await versions.put(record("a", "2"));
    const stored = JSON.parse(storage.getItem(VERSIONS_KEY) ?? "[]") as VersionRecord[];
    expect(stored.map((entry) => [entry.workflowSlug, entry.workflowVersion])).toEqual([
      ["b", "1"],
      ["a", "2"],
    ]);
    expect(await versions.get("a")).toMatchObject({ workflowVersion: "2" });
    await versions.remove("a");
    expect(await versions.get("a")).toBeNull();
  });

  it.each(["not json", '{"a":1}', "null"])("treats stored %s as no records", async (text) => {
    const storage = memoryStorage();
    storage.setItem(VERSIONS_KEY, text);
    expect(await backend(storage).versions.list()).toEqual([]);
  });
});

describe("project instance records", () => {
  it("saves records newest first and answers only the organization asked for", async () => {
    const storage = memoryStorage();
    const { projectInstances } = backend(storage);
    await projectInstances.put(project({ projectRoot: "/p/old", updatedAt: "2026-06-01T00:00:00.000Z" }));
    await projectInstances.put(project({ projectRoot: "/p/new", updatedAt: "2026-06-02T00:00:00.000Z" }));
    await projectInstances.put(
      project({ organizationId: "org-b", projectRoot: "/p/b", updatedAt: "2026-05-01T00:00:00.000Z" }),
    );
    const stored = JSON.parse(storage.getItem(PROJECT_INSTANCES_KEY) ?? "[]") as ProjectInstanceRecord[];
    expect(stored.map((entry) => entry.projectRoot)).toEqual(["/p/new", "/p/old", "/p/b"]);
    const listed = (await projectInstances.list("org-a")) as ProjectInstanceRecord[];
    expect(listed.map((entry) => entry.projectRoot)).toEqual(["/p/new", "/p/old"]);
    const one = project({ projectRoot: "/p/old" });
    expect(await projectInstances.get("org-a", one.id)).toMatchObject({ projectRoot: "/p/old" });
    expect(await projectInstances.get("org-b", one.id)).toBeNull();
    await projectInstances.remove("org-a", one.id);
    expect(await projectInstances.list("org-a")).toHaveLength(1);
  });

  const refused: Array<{ name: string; organizationId: string | null }> = [
    { name: "an empty organization", organizationId: "" },
    { name: "a trailing space", organizationId: "org-a " },
    { name: "a leading space", organizationId: " org-a" },
    { name: "no organization", organizationId: null },
  ];

  it.each(refused)("refuses to put a record with $name", async ({ organizationId }) => {
    const storage = memoryStorage();
    const attempt = backend(storage).projectInstances.put(project({ organizationId, id: "x" }));
    await expect(attempt).rejects.toThrow("Project instance organization is required.");
    expect(storage.getItem(PROJECT_INSTANCES_KEY)).toBeNull();
  });

  it("refuses an id that belongs to another organization", async () => {
    const { projectInstances } = backend();
    await projectInstances.put(project({ id: "shared" }));
    await expect(projectInstances.put(project({ id: "shared", organizationId: "org-b" }))).rejects.toThrow(
      "Project instance id already belongs to another organization.",
    );
  });

  it("drops invalid stored records when reading", async () => {
    const storage = memoryStorage();
    storage.setItem(
      PROJECT_INSTANCES_KEY,
      JSON.stringify([
        project({ organizationId: " org-a", projectRoot: "/bad" }),
        { id: 1 },
        project({ projectRoot: "/good" }),
      ]),
    );
    const listed = (await backend(storage).projectInstances.list("org-a")) as ProjectInstanceRecord[];
    expect(listed.map((entry) => entry.projectRoot)).toEqual(["/good"]);
  });

  const claims: Array<{ name: string; stored: ProjectInstanceRecord[]; message?: string }> = [
    { name: "one legacy record", stored: [project({ organizationId: null })] },
    {
      name: "no legacy record",
      stored: [project()],
      message: "No recoverable legacy project record matches this workflow and folder.",
    },
    {
      name: "two legacy records",
      stored: [project({ organizationId: null }), project({ organizationId: null, id: "other" })],
      message: "Multiple legacy project records match this workflow and folder; contact Vornix support.",
    },
    {
      name: "a record already at the new id",
      stored: [project({ organizationId: null }), project()],
      message: "A project record already exists for this organization and folder.",
    },
  ];

  it.each(claims)("claims with $name", async ({ stored, message }) => {
    const storage = memoryStorage();
    storage.setItem(PROJECT_INSTANCES_KEY, JSON.stringify(stored));
    const before = storage.getItem(PROJECT_INSTANCES_KEY);
    const root = "~/VornixProjects/content-workflow-acme";
    const attempt = backend(storage).projectInstances.claimLegacy("org-a", "content-workflow", root);
    if (message === undefined) {
      await expect(attempt).resolves.toMatchObject({ id: `org-a:content-workflow:${root}`, organizationId: "org-a" });
      expect(await backend(storage).projectInstances.list("org-a")).toHaveLength(1);
    } else {
      await expect(attempt).rejects.toThrow(message);
      expect(storage.getItem(PROJECT_INSTANCES_KEY)).toBe(before);
    }
  });
});

describe("system actions", () => {
  it("says that opening folders needs the desktop app", async () => {
    const demo = backend();
    await expect(demo.system.openPath("/tmp")).rejects.toThrow(OPEN_PATH_UNAVAILABLE_MESSAGE);
    await expect(demo.projectSystem("/p").openPath("/p/a")).rejects.toThrow(OPEN_PATH_UNAVAILABLE_MESSAGE);
  });

  const roots: Array<{ root: string; link?: string }> = [
    {
      root: " /Users/ana/VornixProjects/p ",
      link: "codex://new?path=%2FUsers%2Fana%2FVornixProjects%2Fp&prompt=Start%20%26%20go",
    },
    { root: "C:\\Projects\\p", link: "codex://new?path=C%3A%5CProjects%5Cp&prompt=Start%20%26%20go" },
    { root: "\\\\server\\share", link: "codex://new?path=%5C%5Cserver%5Cshare&prompt=Start%20%26%20go" },
    { root: "~/VornixProjects/p" },
    { root: "relative/p" },
  ];

  it.each(roots)("opens Codex for $root only when it is absolute", async ({ root, link }) => {
    const visited: string[] = [];
    const attempt = backend(memoryStorage(), (url) => visited.push(url)).system.openCodex(root, "Start & go");
    if (link === undefined) {
      await expect(attempt).rejects.toThrow(CODEX_PATH_MESSAGE);
      expect(visited).toEqual([]);
    } else {
      await attempt;
      expect(visited).toEqual([link]);
    }
  });

  const toolbox: Array<{ path: string; binDir: string }> = [
    { path: "~/.vornix/toolbox", binDir: "~/.vornix/toolbox/bin" },
    { path: " ~/.vornix/toolbox/ ", binDir: "~/.vornix/toolbox/bin" },
    { path: "C:\\toolbox\\\\", binDir: "C:\\toolbox/bin" },
    { path: "/", binDir: "//bin" },
  ];

  it.each(toolbox)("reports the toolbox path $path as unknown with bin folder $binDir", async ({ path, binDir }) => {
    expect(await backend().system.inspectToolboxPath(path)).toEqual({
      status: "unknown",
      toolboxDir: path,
      binDir,
      exportCommand: null,
      message: "Full PATH inspection is available in the desktop app.",
    });
  });

  it("says so in a text the display languages translate", () => {
    expect(zhCNTable.get(TOOLBOX_INSPECTION_MESSAGE)).toBe("完整的 PATH 检查仅在桌面应用中可用。");
  });
});
