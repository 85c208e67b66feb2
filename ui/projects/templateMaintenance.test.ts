import { describe, expect, it } from "vitest";

import {
  downloadFrom,
  initializedRecord,
  release,
  schema2Files,
  type TemplateFile,
} from "../../tests/support/templateRelease";
import { createDemoBackend, type DemoFileStore } from "../demo/demoBackend";
import { digest } from "../lib/digest";
import { memoryStorage } from "../lib/storage";
import type { ProjectInstanceRecord } from "../local/types";
import { joinProjectPath } from "./projectPaths";
import {
  applyMaintenance,
  deliverToInitializedProjects,
  maintenanceLogLine,
  planMaintenance,
  type MaintenanceFileSystem,
  type MaintenancePlan,
} from "./templateMaintenance";

const ORG = "org-1";
const PROJECTS_ROOT = "~/VornixProjects";
const PROJECT_ROOT = `${PROJECTS_ROOT}/acme-brief`;
const TIME = "2026-05-01T09:30:00.000Z";

// ---------------------------------------------------------------------------
// A project on disk

/** The demo backend's in-memory files, with every read and write noted. */
interface Project {
  files: DemoFileStore;
  fs: MaintenanceFileSystem;
  reads: string[];
  writes: string[];
  write(path: string, content: string): Promise<void>;
  text(path: string): Promise<string | null>;
}

function project(): Project {
  const files = createDemoBackend({ storage: memoryStorage(), navigate: () => {} }).files;
  const reads: string[] = [];
  const writes: string[] = [];
  const target = (path: string): string => joinProjectPath(PROJECT_ROOT, path);
  return {
    files,
    reads,
    writes,
    fs: {
      sha256: (path) => {
        reads.push(path);
        return files.sha256(path);
      },
      readText: (path) => {
        reads.push(path);
        return files.readText(path);
      },
      atomicWrite: (path, bytes, mode) => {
        writes.push(path);
        return files.atomicWrite(path, bytes, mode);
      },
      atomicWriteIfSha256: (path, bytes, expected) => {
        writes.push(path);
        return files.atomicWriteIfSha256(path, bytes, expected);
      },
    },
    write: async (path, content) => {
      await files.atomicWrite(target(path), new TextEncoder().encode(content));
    },
    text: (path) => files.readText(target(path)),
  };
}

async function seedDisk(disk: Project, files: TemplateFile[]): Promise<void> {
  for (const file of files) await disk.write(file.path, file.content);
}

const clock = (): Date => new Date(TIME);

// ---------------------------------------------------------------------------

const V1 = schema2Files("# Agents v1\n", "Guide v1\n");
const V2 = schema2Files("# Agents v2\n", "Guide v2\n");

interface MaintenanceCase {
  name: string;
  /** Changes made to the project (disk, record) after initialization at 1.0.0. */
  arrange(disk: Project, record: ProjectInstanceRecord): Promise<ProjectInstanceRecord>;
  /** The release maintained to; 1.1.0 by default. */
  files?: TemplateFile[];
  statuses: Record<string, string>;
  written: string[];
  version: string;
  recordChanged: boolean;
  /** Expected texts on disk afterwards. */
  disk: Record<string, string>;
  delivery: { updated: number; migrationRequired: number; failed: number };
}

const unchanged = async (_disk: Project, record: ProjectInstanceRecord): Promise<ProjectInstanceRecord> => record;

const cases: MaintenanceCase[] = [
  {
    name: "a clean project takes the new release and advances its version",
    arrange: unchanged,
    statuses: {
      "AGENTS.md": "outdated",
      "vornix/instructions/guide.md": "outdated",
      "customer/profile.md": "protected",
    },
    written: ["AGENTS.md", "vornix/instructions/guide.md"],
    version: "1.1.0",
    recordChanged: true,
    disk: { "AGENTS.md": "# Agents v2\n", "vornix/instructions/guide.md": "Guide v2\n" },
    delivery: { updated: 1, migrationRequired: 0, failed: 0 },
  },
  {
    name: "a managed file edited by the customer holds the whole project back",
    arrange: async (disk, record) => {
      await disk.write("AGENTS.md", "# Agents v1\nMy own rule.\n");
      return record;
    },
    statuses: { "AGENTS.md": "changed", "vornix/instructions/guide.md": "outdated" },
    written: [],
    version: "1.0.0",
    recordChanged: false,
    disk: { "AGENTS.md": "# Agents v1\nMy own rule.\n", "vornix/instructions/guide.md": "Guide v1\n" },
    delivery: { updated: 0, migrationRequired: 1, failed: 0 },
  },
  {
    name: "a managed file deleted by the customer is restored",
    arrange: async (disk, record) => {
      await disk.files.remove(joinProjectPath(PROJECT_ROOT, "vornix/instructions/guide.md"));
      return record;
    },
    statuses: { "AGENTS.md": "outdated", "vornix/instructions/guide.md": "missing" },
    written: ["AGENTS.md", "vornix/instructions/guide.md"],
    version: "1.1.0",
    recordChanged: true,
    disk: { "vornix/instructions/guide.md": "Guide v2\n" },
    delivery: { updated: 1, migrationRequired: 0, failed: 0 },
  },
  {
    name: "an existing file missing from the record is left alone",
    files: [...V2, { path: "vornix/resources/glossary.md", content: "Glossary v2\n", ownership: "managed" }],
    arrange: async (disk, record) => {
      await disk.write("vornix/resources/glossary.md", "My glossary\n");
      return record;
    },
    statuses: { "vornix/resources/glossary.md": "unknown_existing", "AGENTS.md": "outdated" },
    written: [],
    version: "1.0.0",
    recordChanged: false,
    disk: { "vornix/resources/glossary.md": "My glossary\n", "AGENTS.md": "# Agents v1\n" },
    delivery: { updated: 0, migrationRequired: 0, failed: 1 },
  },
  {
    name: "stale recorded digests are rewritten without writing any file",
    files: V1,
    arrange: async (_disk, record) => ({
      ...record,
      files: record.files.map((entry) => ({ ...entry, sha256: "0".repeat(64) })),
    }),
    statuses: { "AGENTS.md": "current", "vornix/instructions/guide.md": "current" },
    written: [],
    version: "1.0.0",
    recordChanged: true,
    disk: { "AGENTS.md": "# Agents v1\n" },
    delivery: { updated: 1, migrationRequired: 0, failed: 0 },
  },
  {
    name: "a project already on the release changes nothing",
    files: V1,
    arrange: unchanged,
    statuses: { "AGENTS.md": "current", "customer/configuration.md": "protected" },
    written: [],
    version: "1.0.0",
    recordChanged: false,
    disk: { "AGENTS.md": "# Agents v1\n" },
    delivery: { updated: 0, migrationRequired: 0, failed: 0 },
  },
];

async function arrangeCase(testCase: MaintenanceCase) {
  const v1 = await release("1.0.0", "rel-1", V1);
  const target = testCase.files === V1 ? v1 : await release("1.1.0", "rel-2", testCase.files ?? V2);
  const disk = project();
  await seedDisk(disk, V1);
  const record = await testCase.arrange(disk, await initializedRecord(v1, PROJECT_ROOT, ORG));
  disk.reads.length = 0;
  disk.writes.length = 0;
  return { v1, target, disk, record };
}

describe("template maintenance", () => {
  it.each(cases)("$name", async (testCase) => {
    const { v1, target, disk, record } = await arrangeCase(testCase);
    const result = await applyMaintenance(
      target.workflow,
      record,
      { fs: disk.fs, download: downloadFrom(target, v1), now: clock },
      "sync",
    );

    expect(result.status).toBe("succeeded");
    const statuses = Object.fromEntries(result.plan?.files.map((file) => [file.logicalPath, file.status]) ?? []);
    expect(statuses).toMatchObject(testCase.statuses);
    expect(result.writtenFiles.map((file) => file.logicalPath)).toEqual(testCase.written);
    expect(result.record?.workflowVersion).toBe(testCase.version);
    expect(result.recordChanged).toBe(testCase.recordChanged);
    for (const [path, text] of Object.entries(testCase.disk)) expect(await disk.text(path)).toBe(text);
    // Customer files are never hashed, read or written.
    expect([...disk.reads, ...disk.writes].filter((path) => path.includes("/customer/"))).toEqual([]);
    // Only the written files and the log are written.
    const templateWrites = disk.writes.filter((path) => !path.endsWith("runtime/vornix-template.log"));
    expect(templateWrites).toEqual(testCase.written.map((path) => joinProjectPath(PROJECT_ROOT, path)));
  });

  it.each(cases)("delivery counts it: $name", async (testCase) => {
    const { v1, target, disk, record } = await arrangeCase(testCase);
    const persisted: ProjectInstanceRecord[] = [];
    const report = await deliverToInitializedProjects(
      { organization: { id: ORG, slug: "org", name: "Org" }, workflows: [target.workflow] },
      [record],
      {
        projectsRoot: PROJECTS_ROOT,
        fileSystem: () => disk.fs,
        download: downloadFrom(target, v1),
        persist: async (changed) => {
          persisted.push(changed);
        },
        isCurrent: () => true,
        now: clock,
      },
    );
    expect(report).toMatchObject({ checked: 1, ...testCase.delivery, stopped: false });
    expect(persisted.length).toBe(testCase.recordChanged ? 1 : 0);
    // Delivery reads the project's files no more often than the maintenance alone does.
    const alone = await arrangeCase(testCase);
    await applyMaintenance(alone.target.workflow, alone.record, {
      fs: alone.disk.fs,
      download: downloadFrom(alone.target, alone.v1),
      now: clock,
    });
    expect(disk.reads).toEqual(alone.disk.reads);
  });

  it("records the new digests and retained base texts of the files it wrote", async () => {
    const { v1, target, disk, record } = await arrangeCase(cases[0] as MaintenanceCase);
    const result = await applyMaintenance(target.workflow, record, {
      fs: disk.fs,
      download: downloadFrom(target, v1),
      now: clock,
    });
    const agents = result.record?.files.find((entry) => entry.logicalPath === "AGENTS.md");
    expect(agents).toMatchObject({
      sha256: await digest("# Agents v2\n"),
      baseText: "# Agents v2\n",
      releaseFileId: null,
    });
    expect(result.record?.releaseId).toBe("rel-2");
    expect(result.record?.updatedAt).toBe(TIME);
    expect(result.record?.files.map((entry) => entry.logicalPath)).toEqual(
      [...result.record!.files.map((entry) => entry.logicalPath)].sort(),
    );
    // The customer entries stay as initialization recorded them.
    expect(result.record?.files.find((entry) => entry.logicalPath === "customer/profile.md")).toEqual(
      record.files.find((entry) => entry.logicalPath === "customer/profile.md"),
    );
  });

  it("protects a file under drafts/ even when the release marks it managed, without reading it", async () => {
    const files: TemplateFile[] = [
      { path: "AGENTS.md", content: "# Agents\n", ownership: "managed" },
      { path: "drafts/brief.md", content: "Draft template\n", ownership: "managed" },
      { path: "Drafts/notes.md", content: "Notes\n", ownership: "managed" },
    ];
    const target = await release("1.0.0", "rel-1", files, "1");
    const disk = project();
    await seedDisk(disk, files);
    const plan = await planMaintenance(
      target.workflow,
      await initializedRecord(target, PROJECT_ROOT, ORG),
      disk.fs,
      "repair",
    );
    const drafts = plan.files.filter((file) => file.logicalPath.toLowerCase().startsWith("drafts/"));
    expect(drafts.map((file) => [file.status, file.action, file.actualSha256, file.reason])).toEqual([
      ["protected", "skip", null, "Project input/output directories are never overwritten."],
      ["protected", "skip", null, "Project input/output directories are never overwritten."],
    ]);
    expect(disk.reads.filter((path) => path.toLowerCase().includes("drafts"))).toEqual([]);
    expect(plan.mode).toBe("repair");
  });

  it("appends the exact log line for an update from 1.0.0 to 1.1.0 with two files written", async () => {
    const oldFiles: TemplateFile[] = [
      { path: "AGENTS.md", content: "# Agents v1\n", ownership: "managed" },
      { path: "vornix/skills/brief.md", content: "Brief v1\n", ownership: "managed" },
    ];
    const newFiles: TemplateFile[] = [
      { path: "AGENTS.md", content: "# Agents v2\n", ownership: "managed" },
      { path: "vornix/skills/brief.md", content: "Brief v2\n", ownership: "managed" },
    ];
    const v1 = await release("1.0.0", "rel-1", oldFiles, "1");
    const v2 = await release("1.1.0", "rel-2", newFiles, "1");
    const disk = project();
    await seedDisk(disk, oldFiles);
    await disk.write("runtime/vornix-template.log", "earlier line");

    const result = await applyMaintenance(v2.workflow, await initializedRecord(v1, PROJECT_ROOT, ORG), {
      fs: disk.fs,
      download: downloadFrom(v2),
      now: clock,
    });

    expect(result.status).toBe("succeeded");
    expect(result.logPath).toBe(`${PROJECT_ROOT}/runtime/vornix-template.log`);
    expect(await disk.text("runtime/vornix-template.log")).toBe(
      "earlier line\n" +
        "[2026-05-01T09:30:00.000Z] template sync; workflow=acme-brief; version=1.0.0 -> 1.1.0; release=rel-1 -> rel-2; " +
        "written=2 (AGENTS.md, vornix/skills/brief.md); skipped=0 (none)\n",
    );
  });

  it("writes no log line when only customer files were passed over", async () => {
    const { v1, disk, record } = await arrangeCase(cases[5] as MaintenanceCase);
    const result = await applyMaintenance(v1.workflow, record, { fs: disk.fs, download: downloadFrom(v1), now: clock });
    expect(result.logPath).toBeUndefined();
    expect(await disk.text("runtime/vornix-template.log")).toBeNull();
  });

  const logCases: Array<{ name: string; plan: Partial<MaintenancePlan>; line: string }> = [
    {
      name: "unchanged version and absent release ids",
      plan: { installedReleaseId: null, targetReleaseId: null, versionChanged: false, files: [] },
      line: "[T] template repair; workflow=w; version=2.0.0; release=none; written=0 (none); skipped=0 (none)",
    },
    {
      name: "more than six skipped paths",
      plan: {
        versionChanged: false,
        installedReleaseId: "r",
        targetReleaseId: "r",
        files: ["a", "b", "c", "d", "e", "f", "g"].map(
          (path) => ({ logicalPath: path, action: "skip", status: "changed" }) as never,
        ),
      },
      line: "[T] template repair; workflow=w; version=2.0.0; release=r; written=0 (none); skipped=7 (a, b, c, d, e, f)",
    },
  ];
  it.each(logCases)("formats the log line: $name", ({ plan, line }) => {
    const full = {
      mode: "repair",
      workflowSlug: "w",
      installedVersion: "1.0.0",
      targetVersion: "2.0.0",
      ...plan,
    } as MaintenancePlan;
    expect(maintenanceLogLine(full, "T", [])).toBe(line);
  });

  it("fails before writing when a download does not match its digest, and writes nothing", async () => {
    const { v1, target, disk, record } = await arrangeCase(cases[0] as MaintenanceCase);
    const result = await applyMaintenance(target.workflow, record, {
      fs: disk.fs,
      download: async () => new TextEncoder().encode("tampered"),
      now: clock,
    });
    expect(result.status).toBe("failed");
    expect(result.errorMessage).toMatch(/^AGENTS\.md: expected [0-9a-f]{12}\.\.\., got [0-9a-f]{12}\.\.\.$/);
    expect(disk.writes).toEqual([]);
    expect(result.record).toBeUndefined();
    expect(v1).toBeDefined();
  });

  it("never overwrites a file the customer changed after planning", async () => {
    const { v1, target, disk, record } = await arrangeCase(cases[0] as MaintenanceCase);
    const result = await applyMaintenance(target.workflow, record, {
      fs: disk.fs,
      download: async (url) => {
        // The customer edits the guide while the release downloads.
        await disk.write("vornix/instructions/guide.md", "Edited during download\n");
        return downloadFrom(target, v1)(url);
      },
      now: clock,
    });
    expect(result.status).toBe("failed");
    expect(result.errorMessage).toBe(
      "MANAGED_FILE_CHANGED_DURING_UPDATE: vornix/instructions/guide.md changed while the release was downloading.",
    );
    expect(await disk.text("vornix/instructions/guide.md")).toBe("Edited during download\n");
    expect(disk.writes).toEqual([]);
  });

  it("stops before committing when the scope changes", async () => {
    const { v1, target, disk, record } = await arrangeCase(cases[0] as MaintenanceCase);
    const result = await applyMaintenance(target.workflow, record, {
      fs: disk.fs,
      download: downloadFrom(target, v1),
      commitTest: () => false,
      now: clock,
    });
    expect(result).toMatchObject({
      status: "failed",
      errorMessage: "SYNC_SCOPE_CHANGED: Managed project delivery scope changed before commit.",
      recordChanged: false,
    });
    expect(disk.writes).toEqual([]);
  });

  it("keeps the old version but records what was written when a later write fails", async () => {
    const { v1, target, disk, record } = await arrangeCase(cases[0] as MaintenanceCase);
    let writes = 0;
    const failingSecond: MaintenanceFileSystem = {
      ...disk.fs,
      atomicWriteIfSha256: async (path, bytes, expected) => {
        writes += 1;
        if (writes === 2) throw new Error("Disk full.");
        return disk.fs.atomicWriteIfSha256(path, bytes, expected);
      },
    };
    const result = await applyMaintenance(target.workflow, record, {
      fs: failingSecond,
      download: downloadFrom(target, v1),
      now: clock,
    });
    expect(result).toMatchObject({ status: "failed", errorMessage: "Disk full.", recordChanged: true });
    expect(result.record?.workflowVersion).toBe("1.0.0");
    expect(result.record?.files.find((entry) => entry.logicalPath === "AGENTS.md")?.sha256).toBe(
      await digest("# Agents v2\n"),
    );
  });

  // A record kept from an earlier projects root is still maintained in its own folder while that folder obeys the rules.
  const folders = [
    { name: "inside the projects root", projectsRoot: PROJECTS_ROOT, folder: PROJECT_ROOT, roots: [PROJECTS_ROOT] },
    {
      name: "outside the projects root but valid",
      projectsRoot: "~/NewProjects",
      folder: PROJECT_ROOT,
      roots: [PROJECT_ROOT],
    },
    { name: "an invalid folder", projectsRoot: PROJECTS_ROOT, folder: "~/Vornix Projects/acme-brief", roots: [] },
  ];

  it.each(folders)(
    "delivers to a record $name under its own folder, else skips it",
    async ({ projectsRoot, folder, roots }) => {
      const { v1, target, disk, record } = await arrangeCase(cases[0] as MaintenanceCase);
      const asked: string[] = [];
      const report = await deliverToInitializedProjects(
        { organization: { id: ORG, slug: "org", name: "Org" }, workflows: [target.workflow] },
        [{ ...record, projectRoot: folder }],
        {
          projectsRoot,
          fileSystem: (root) => {
            asked.push(root);
            return disk.fs;
          },
          download: downloadFrom(target, v1),
          persist: async () => {},
          isCurrent: () => true,
          now: clock,
        },
      );
      expect(asked).toEqual(roots);
      const valid = roots.length > 0;
      expect(report).toMatchObject({ checked: valid ? 1 : 0, updated: valid ? 1 : 0, failed: 0 });
      expect(report.skipped).toEqual(
        valid
          ? []
          : [
              {
                recordId: record.id,
                workflowSlug: "acme-brief",
                projectRoot: folder,
                reason: "projectRoot: Workflow project paths cannot contain whitespace.",
              },
            ],
      );
    },
  );

  it("skips other organizations' projects and stops when the scope changes", async () => {
    const { v1, target, disk, record } = await arrangeCase(cases[0] as MaintenanceCase);
    const foreign = { ...record, id: `org-2:acme-brief:${PROJECT_ROOT}`, organizationId: "org-2" };
    const unknownWorkflow = { ...record, id: "x", workflowSlug: "other" };
    let current = true;
    const report = await deliverToInitializedProjects(
      { organization: { id: ORG, slug: "org", name: "Org" }, workflows: [target.workflow] },
      [foreign, unknownWorkflow, record, record],
      {
        projectsRoot: PROJECTS_ROOT,
        fileSystem: () => disk.fs,
        download: async (url) => {
          // The user switches organization while the first project downloads.
          current = false;
          return downloadFrom(target, v1)(url);
        },
        persist: async () => {},
        isCurrent: () => current,
        now: clock,
      },
    );
    expect(report.checked).toBe(1);
    expect(report.stopped).toBe(true);
    expect(disk.writes).toEqual([]);
  });
});
