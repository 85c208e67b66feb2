import { beforeEach, describe, expect, it } from "vitest";

import { createDemoBackend, type DemoBackend } from "../demo/demoBackend";
import { digest } from "../lib/digest";
import { memoryStorage } from "../lib/storage";
import type { InstalledFile, VersionRecord, SyncResult } from "../local/types";
import type { ReleaseFile, ReleaseManifest, ReleaseWorkflow } from "../release/manifest";
import { runManagedSync, type ManagedSyncOptions } from "./managedSync";

const PATHS = {
  codexSkillsDir: "~/.codex/skills",
  claudeCodeSkillsDir: "~/.claude/skills",
  toolboxDir: "~/.vornix/toolbox",
};
const NOW = "2026-01-02T03:04:05.000Z";

interface FileSpec {
  path: string;
  content: string;
  template?: string;
  mode?: string | null;
  /** Digest the manifest claims (default: the real one). */
  claimed?: string;
}

const contents = new Map<string, Uint8Array>();

async function releaseFile(input: FileSpec): Promise<ReleaseFile> {
  const bytes = new TextEncoder().encode(input.content);
  const url = `https://hub.test/artifacts/${input.path}?signature=abc`;
  contents.set(url, bytes);
  const file: ReleaseFile = {
    id: `file-${input.path}`,
    logical_path: input.path,
    download_url: url,
    target_path_template: input.template ?? `{codex_skills_dir}/${input.path}`,
    sha256: input.claimed ?? (await digest(bytes)),
    size_bytes: bytes.length,
  };
  if (input.mode !== undefined) file.file_mode = input.mode;
  return file;
}

async function workflow(slug: string, files: FileSpec[], version = "1.0.0"): Promise<ReleaseWorkflow> {
  return {
    id: `wf-${slug}`,
    slug,
    name: slug,
    version,
    release_id: `rel-${slug}-${version}`,
    supported_tools: ["codex"],
    skills: [
      {
        id: `sk-${slug}`,
        slug,
        name: slug,
        version,
        enabled_by_default: true,
        target_path_template: `{codex_skills_dir}/${slug}`,
      },
    ],
    files: await Promise.all(files.map(releaseFile)),
  };
}

function manifestOf(...workflows: ReleaseWorkflow[]): ReleaseManifest {
  return {
    manifest_snapshot_id: "snap-1",
    organization: { id: "org", slug: "org", name: "Org" },
    device: { id: "dev", platform: "macos", app_version: "0.1.10" },
    workflows,
  };
}

let backend: DemoBackend;
let downloads: string[];
let writes: string[];
let progress: number[];

function options(extra: Partial<ManagedSyncOptions> = {}): ManagedSyncOptions {
  return {
    fileSystem: {
      ...backend.fs,
      atomicWrite: (target, bytes, mode) => {
        writes.push(target);
        return backend.fs.atomicWrite(target, bytes, mode);
      },
    },
    versionStore: backend.versions,
    download: async (url, onProgress) => {
      downloads.push(url);
      const bytes = contents.get(url);
      if (bytes === undefined) throw new Error(`no artifact ${url}`);
      onProgress?.(Math.floor(bytes.length / 2), bytes.length);
      onProgress?.(bytes.length + 10, bytes.length);
      return bytes;
    },
    paths: PATHS,
    onProgress: (value) => progress.push(value),
    now: () => NOW,
    ...extra,
  };
}

beforeEach(() => {
  backend = createDemoBackend({ storage: memoryStorage() });
  downloads = [];
  writes = [];
  progress = [];
});

function statuses(result: SyncResult): string[] {
  return result.results.map((entry) => entry.status);
}

describe("managed sync", () => {
  it("installs every file, records the release and reports installed files", async () => {
    const wf = await workflow("alpha", [
      { path: "alpha/SKILL.md", content: "skill" },
      { path: "bin/run", content: "#!/bin/sh\n", template: "{toolbox_dir}/bin/run", mode: "0755" },
    ]);
    const result = await runManagedSync(manifestOf(wf), options());

    expect(result).toMatchObject({ status: "succeeded", repaired: 0, trigger: "shallow" });
    expect(result.results[0]?.files.map((file) => [file.targetPath, file.status, file.releaseFileId])).toEqual([
      ["~/.codex/skills/alpha/SKILL.md", "installed", "file-alpha/SKILL.md"],
      ["~/.vornix/toolbox/bin/run", "installed", "file-bin/run"],
    ]);
    expect(backend.files.modeOf("~/.vornix/toolbox/bin/run")).toBe("0755");
    const record = await backend.versions.get("alpha");
    expect(record).toEqual({
      workflowSlug: "alpha",
      workflowVersion: "1.0.0",
      releaseId: "rel-alpha-1.0.0",
      skillVersions: { alpha: "1.0.0" },
      files: [
        {
          logicalPath: "alpha/SKILL.md",
          targetPath: "~/.codex/skills/alpha/SKILL.md",
          sha256: wf.files[0]!.sha256,
          sizeBytes: 5,
        },
        {
          logicalPath: "bin/run",
          targetPath: "~/.vornix/toolbox/bin/run",
          sha256: wf.files[1]!.sha256,
          sizeBytes: 10,
          fileMode: "0755",
        },
      ],
      updatedAt: NOW,
    });
    expect(progress[0]).toBe(0);
    expect(progress.at(-1)).toBe(1);
    expect(progress.every((value, index) => index === 0 || value >= progress[index - 1]!)).toBe(true);
  });

  it("reports progress once as 0 when nothing changes, without downloading or hashing", async () => {
    const wf = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "skill" }]);
    await runManagedSync(manifestOf(wf), options());
    downloads = [];
    writes = [];
    progress = [];
    let hashed = 0;
    const result = await runManagedSync(
      manifestOf(wf),
      options({
        fileSystem: {
          ...backend.fs,
          sha256: (path) => {
            hashed += 1;
            return backend.fs.sha256(path);
          },
        },
      }),
    );
    expect(result.status).toBe("unchanged");
    expect(result.results[0]?.files.map((file) => file.status)).toEqual(["unchanged"]);
    expect({ downloads, writes, progress, hashed }).toEqual({ downloads: [], writes: [], progress: [0], hashed: 0 });
  });

  // Each case installs the release, then changes the record or the disk, and syncs again.
  const changeCases: {
    name: string;
    mode: "shallow" | "deep";
    manifestMode?: string | null;
    record?: (file: InstalledFile) => Partial<InstalledFile>;
    disk?: "delete" | "edit";
    expected: { status: string; rewritten: boolean; repaired: number };
  }[] = [
    {
      name: "matching record and file",
      mode: "shallow",
      expected: { status: "unchanged", rewritten: false, repaired: 0 },
    },
    {
      name: "record digest in lower case against an upper-case manifest digest",
      mode: "shallow",
      record: (file) => ({ sha256: file.sha256.toUpperCase() }),
      expected: { status: "unchanged", rewritten: false, repaired: 0 },
    },
    {
      name: "record fileMode 755 against manifest 0755",
      mode: "shallow",
      manifestMode: "0755",
      record: () => ({ fileMode: "755" }),
      expected: { status: "synced", rewritten: true, repaired: 0 },
    },
    {
      name: "record fileMode null against a manifest without file_mode",
      mode: "shallow",
      record: () => ({ fileMode: null }),
      expected: { status: "unchanged", rewritten: false, repaired: 0 },
    },
    {
      name: "stale record digest",
      mode: "shallow",
      record: () => ({ sha256: "0".repeat(64) }),
      expected: { status: "synced", rewritten: true, repaired: 0 },
    },
    {
      name: "file deleted from disk",
      mode: "shallow",
      disk: "delete",
      expected: { status: "synced", rewritten: true, repaired: 1 },
    },
    {
      name: "file edited on disk, shallow",
      mode: "shallow",
      disk: "edit",
      expected: { status: "unchanged", rewritten: false, repaired: 0 },
    },
    {
      name: "file edited on disk, deep",
      mode: "deep",
      disk: "edit",
      expected: { status: "synced", rewritten: true, repaired: 1 },
    },
    { name: "matching file, deep", mode: "deep", expected: { status: "unchanged", rewritten: false, repaired: 0 } },
  ];

  it.each(changeCases)("plans by record and disk: $name", async ({ mode, manifestMode, record, disk, expected }) => {
    const wf = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "skill", mode: manifestMode }]);
    const target = "~/.codex/skills/alpha/SKILL.md";
    await runManagedSync(manifestOf(wf), options());
    const stored = (await backend.versions.get("alpha")) as VersionRecord;
    if (record !== undefined) {
      await backend.versions.put({ ...stored, files: stored.files.map((file) => ({ ...file, ...record(file) })) });
    }
    if (disk === "delete") await backend.fs.remove(target);
    if (disk === "edit") await backend.fs.atomicWrite(target, new TextEncoder().encode("edited"), null);
    writes = [];

    const result = await runManagedSync(manifestOf(wf), options({ mode }));

    expect(result.results[0]?.status).toBe(expected.status);
    expect(writes.length > 0).toBe(expected.rewritten);
    expect(result.repaired).toBe(expected.repaired);
    expect(result.trigger).toBe(mode);
    if (expected.rewritten) expect(await backend.fs.sha256(target)).toBe(wf.files[0]!.sha256.toLowerCase());
  });

  it("a new release version is installed and not counted as repaired", async () => {
    await runManagedSync(manifestOf(await workflow("alpha", [{ path: "alpha/SKILL.md", content: "v1" }])), options());
    const next = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "v2" }], "2.0.0");
    const result = await runManagedSync(manifestOf(next), options());
    expect(result).toMatchObject({ status: "succeeded", repaired: 0 });
    expect((await backend.versions.get("alpha"))?.workflowVersion).toBe("2.0.0");
  });

  it("a checksum mismatch on the second of three files leaves all three untouched and the next workflow still runs", async () => {
    const broken = await workflow("alpha", [
      { path: "alpha/one.md", content: "one" },
      { path: "alpha/two.md", content: "two", claimed: "ABCDEF0123456789".padEnd(64, "0") },
      { path: "alpha/three.md", content: "three" },
    ]);
    const healthy = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);

    const result = await runManagedSync(manifestOf(broken, healthy), options());

    expect(statuses(result)).toEqual(["failed", "synced"]);
    expect(result.status).toBe("partial");
    const failed = result.results[0]!;
    expect(failed.errorCode).toBe("CHECKSUM_MISMATCH");
    const actual = (await digest("two")).slice(0, 12);
    expect(failed.errorMessage).toBe(`alpha/two.md: expected ABCDEF012345…, got ${actual}…`);
    expect(failed.files.map((file) => file.status)).toEqual(["failed", "failed", "failed"]);
    expect(writes).toEqual(["~/.codex/skills/beta/SKILL.md"]);
    expect(downloads).not.toContain(broken.files[2]!.download_url);
    expect(await backend.versions.get("alpha")).toBeNull();
    expect(await backend.versions.get("beta")).not.toBeNull();
  });

  const planningFailures: { name: string; input: FileSpec; code: string; message?: string }[] = [
    {
      name: "file_mode 0855",
      input: { path: "bin/x", content: "x", template: "{toolbox_dir}/bin/x", mode: "0855" },
      code: "INVALID_FILE_MODE",
      message: "bin/x: file_mode must be a 3-digit octal permission string, with optional leading 0.",
    },
    {
      name: "template climbing out of the toolbox",
      input: { path: "p", content: "x", template: "{toolbox_dir}/../../.profile" },
      code: "UNSAFE_TARGET_PATH",
    },
    {
      name: "template in the home folder",
      input: { path: "a", content: "x", template: "~/.config/autostart/x.desktop" },
      code: "UNSAFE_TARGET_PATH",
    },
    {
      name: "template with an absolute path",
      input: { path: "a", content: "x", template: "/etc/passwd" },
      code: "UNSAFE_TARGET_PATH",
    },
    {
      name: "template with a second placeholder",
      input: { path: "a", content: "x", template: "{toolbox_dir}/{codex_skills_dir}" },
      code: "UNSAFE_TARGET_PATH",
    },
    {
      name: "template of a project",
      input: { path: "a", content: "x", template: "{project_dir}/AGENTS.md" },
      code: "UNSAFE_TARGET_PATH",
    },
    {
      name: "template with a backslash",
      input: { path: "a", content: "x", template: "{toolbox_dir}\\..\\x" },
      code: "UNSAFE_TARGET_PATH",
    },
    {
      name: "template naming the folder itself",
      input: { path: "a", content: "x", template: "{toolbox_dir}" },
      code: "UNSAFE_TARGET_PATH",
    },
    {
      name: "template into a .ssh folder",
      input: { path: "a", content: "x", template: "{toolbox_dir}/.ssh/authorized_keys" },
      code: "UNSAFE_TARGET_PATH",
    },
  ];

  it.each(planningFailures)("fails planning before any download: $name", async ({ input, code, message }) => {
    const bad = await workflow("alpha", [{ path: "alpha/ok.md", content: "ok" }, input]);
    const healthy = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);

    const result = await runManagedSync(manifestOf(bad, healthy), options());

    expect(statuses(result)).toEqual(["failed", "synced"]);
    expect(result.results[0]?.errorCode).toBe(code);
    if (message !== undefined) expect(result.results[0]?.errorMessage).toBe(message);
    expect(downloads.every((url) => url.includes("beta"))).toBe(true);
    expect(writes).toEqual(["~/.codex/skills/beta/SKILL.md"]);
  });

  it("stops at the next write once the scope changed and keeps the old record", async () => {
    const wf = await workflow("alpha", [
      { path: "alpha/one.md", content: "one" },
      { path: "alpha/two.md", content: "two" },
    ]);
    // Asked before the downloads, then before each write.
    let allowed = 2;
    const result = await runManagedSync(manifestOf(wf), options({ canCommit: () => allowed-- > 0 }));
    expect(result.results[0]).toMatchObject({
      status: "failed",
      errorCode: "SYNC_SCOPE_CHANGED",
      errorMessage: "Sync scope changed before local files could be committed.",
    });
    expect(writes).toEqual(["~/.codex/skills/alpha/one.md"]);
    expect(await backend.versions.get("alpha")).toBeNull();
  });

  it("checks the scope again before the version record", async () => {
    const wf = await workflow("alpha", [{ path: "alpha/one.md", content: "one" }]);
    let allowed = 2;
    const result = await runManagedSync(manifestOf(wf), options({ canCommit: () => allowed-- > 0 }));
    expect(result.results[0]?.errorMessage).toBe("Sync scope changed before the version record could be committed.");
    expect(await backend.versions.get("alpha")).toBeNull();
  });

  it("does not download for a workflow once the scope has changed", async () => {
    const first = await workflow("alpha", [{ path: "alpha/one.md", content: "one" }]);
    const second = await workflow("beta", [{ path: "beta/one.md", content: "two" }]);
    let current = true;
    const result = await runManagedSync(
      manifestOf(first, second),
      options({
        canCommit: () => current,
        onProgress: (value) => {
          if (value > 0) current = false;
        },
      }),
    );
    expect(result.results.map((entry) => [entry.status, entry.errorCode])).toEqual([
      ["failed", "SYNC_SCOPE_CHANGED"],
      ["failed", "SYNC_SCOPE_CHANGED"],
    ]);
    expect(downloads).toEqual([first.files[0]!.download_url]);
    expect(writes).toEqual([]);
  });

  const overall: { name: string; outcomes: ("synced" | "unchanged" | "failed")[]; status: string }[] = [
    { name: "one synced, one failed", outcomes: ["synced", "failed"], status: "partial" },
    { name: "all failed", outcomes: ["failed", "failed"], status: "failed" },
    { name: "one synced, one unchanged", outcomes: ["synced", "unchanged"], status: "succeeded" },
    { name: "all unchanged", outcomes: ["unchanged", "unchanged"], status: "unchanged" },
  ];

  it.each(overall)("overall status: $name", async ({ outcomes, status }) => {
    const workflows: ReleaseWorkflow[] = [];
    for (const [index, outcome] of outcomes.entries()) {
      const slug = `wf${index}`;
      const claimed = outcome === "failed" ? "f".repeat(64) : undefined;
      const wf = await workflow(slug, [{ path: `${slug}/SKILL.md`, content: slug, claimed }]);
      if (outcome === "unchanged") await runManagedSync(manifestOf(wf), options());
      workflows.push(wf);
    }
    expect((await runManagedSync(manifestOf(...workflows), options())).status).toBe(status);
  });

  it("a version store that cannot be read fails only that workflow's planning", async () => {
    const healthy = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);
    const broken = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    const result = await runManagedSync(
      manifestOf(broken, healthy),
      options({
        versionStore: {
          ...backend.versions,
          get: (slug) =>
            slug === "alpha" ? Promise.reject(new Error("database is locked")) : backend.versions.get(slug),
        },
      }),
    );
    expect(result.results.map((entry) => [entry.status, entry.errorCode, entry.errorMessage])).toEqual([
      ["failed", "SYNC_PLAN_FAILED", "database is locked"],
      ["synced", undefined, undefined],
    ]);
  });

  it.each([
    {
      thrown: new Error("File exists (os error 17)"),
      code: "SYNC_FAILED",
      message: "Could not write ~/.codex/skills/alpha/SKILL.md for Alpha Workflow: File exists (os error 17)",
    },
    {
      thrown: Object.assign(new Error("FILE_PRECONDITION_FAILED: Permission denied (os error 13)"), {
        code: "FILE_PRECONDITION_FAILED",
      }),
      code: "FILE_PRECONDITION_FAILED",
      message: "FILE_PRECONDITION_FAILED: Permission denied (os error 13)",
    },
    {
      thrown: new Error("Could not write the staging file: No space left on device (os error 28)"),
      code: "SYNC_FAILED",
      message: "Could not write the staging file: No space left on device (os error 28)",
    },
  ])(
    "a write failure of $thrown.message names the workflow and target only when it carries nothing else",
    async ({ thrown, code, message }) => {
      const alpha = {
        ...(await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }])),
        name: "Alpha Workflow",
      };
      const result = await runManagedSync(
        manifestOf(alpha),
        options({ fileSystem: { ...backend.fs, atomicWrite: () => Promise.reject(thrown) } }),
      );
      expect(result.results.map((entry) => [entry.status, entry.errorCode, entry.errorMessage])).toEqual([
        ["failed", code, message],
      ]);
    },
  );
});
