import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createDemoBackend, type DemoBackend } from "../demo/demoBackend";
import { digest } from "../lib/digest";
import { errorCode, messageOf } from "../lib/errors";
import { memoryStorage } from "../lib/storage";
import type {
  BulkFetchFile,
  InstalledFile,
  ManagedBulkFiles,
  ManagedFileSystem,
  SyncResult,
  VersionRecord,
} from "../local/types";
import {
  EXPIRED_MESSAGE,
  NETWORK_ERROR_MESSAGE,
  REJECTED_MESSAGE,
  createArtifactDownloader,
  type ArtifactFetch,
} from "../release/artifacts";
import type { ReleaseFile, ReleaseManifest, ReleaseWorkflow } from "../release/manifest";
import {
  PAGE_DOWNLOADS_AT_ONCE,
  planManagedSync,
  readAhead,
  runManagedSync,
  type ManagedSyncOptions,
} from "./managedSync";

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

/** What the test server answers for a link other than its file. */
type Refusal = { status: number; body: string } | { unreachable: true } | { cut: true };
const refusals = new Map<string, Refusal>();
/** Files on disk that cannot be hashed, with what hashing them throws. */
const unreadable = new Map<string, Error>();

type Way = "page" | "bulk";

let backend: DemoBackend;
let downloads: string[];
let writes: string[];
let progress: number[];
let way: Way;
/** The batch commands the fake host answered, with their arguments. */
let bulkCalls: unknown[][];
/** Runs after each file the fake host's commit wrote. */
let afterBulkWrite: () => void;

/** The page's fetch against the test server. */
const serverFetch: ArtifactFetch = async (url) => {
  downloads.push(url);
  const refusal = refusals.get(url);
  if (refusal !== undefined && "unreachable" in refusal) throw new TypeError("Failed to fetch");
  if (refusal !== undefined && "status" in refusal) return new Response(refusal.body, { status: refusal.status });
  if (refusal !== undefined) {
    const cut = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new Uint8Array([1]));
        controller.error(new Error("connection reset"));
      },
    });
    return new Response(cut, { status: 200 });
  }
  const bytes = contents.get(url);
  if (bytes === undefined) return new Response("", { status: 404 });
  return new Response(bytes as BufferSource, { status: 200, headers: { "Content-Length": String(bytes.length) } });
};

/**
 * The host's batch commands over the test server and a file system: fetches
 * one file after another, stops at the first failure, and honours a cancel
 * between files, like the host.
 */
function fakeBulk(fileSystem: ManagedFileSystem): ManagedBulkFiles {
  const held = new Map<string, { files: readonly BulkFetchFile[]; bytes: Uint8Array[] }>();
  const cancelled = new Set<string>();
  const failed = (index: number, stage: "download" | "checksum" | "cancelled", more: object = {}) =>
    ({
      status: "failed",
      index,
      stage,
      httpStatus: null,
      body: null,
      actualSha256: null,
      message: stage,
      ...more,
    }) as const;
  return {
    status: async (paths, hash) => {
      bulkCalls.push(["status", [...paths], hash]);
      return Promise.all(
        paths.map(async (path) => {
          const exists = await backend.fs.exists(path);
          const failure = exists && hash ? unreadable.get(path) : undefined;
          if (failure !== undefined) return { exists, sha256: null, failure };
          return { exists, sha256: hash ? await backend.fs.sha256(path) : null };
        }),
      );
    },
    fetch: async (batchId, files, onProgress) => {
      bulkCalls.push(["fetch", batchId, files.map((file) => file.targetPath)]);
      const bytes: Uint8Array[] = [];
      let received = 0;
      for (const [index, file] of files.entries()) {
        if (cancelled.has(batchId)) return failed(index, "cancelled");
        downloads.push(file.url);
        const refusal = refusals.get(file.url);
        if (refusal !== undefined && "unreachable" in refusal) return failed(index, "download");
        if (refusal !== undefined && "status" in refusal) {
          return failed(index, "download", { httpStatus: refusal.status, body: refusal.body });
        }
        if (refusal !== undefined) return failed(index, "download", { httpStatus: 200 });
        const body = contents.get(file.url) ?? new Uint8Array(0);
        received += body.length;
        onProgress?.(received);
        const actual = await digest(body);
        if (actual !== file.sha256.toLowerCase()) return failed(index, "checksum", { actualSha256: actual });
        bytes.push(body);
      }
      if (cancelled.has(batchId)) return failed(files.length - 1, "cancelled");
      held.set(batchId, { files, bytes });
      return { status: "verified", files: files.length };
    },
    commit: async (batchId, fileModes) => {
      bulkCalls.push(["commit", batchId, [...fileModes]]);
      const batch = held.get(batchId);
      if (batch === undefined) throw new Error(`unknown batch ${batchId}`);
      held.delete(batchId);
      for (const [index, file] of batch.files.entries()) {
        if (cancelled.has(batchId)) return { status: "failed", index, stage: "cancelled", message: "", code: null };
        try {
          await fileSystem.atomicWrite(file.targetPath, batch.bytes[index]!, fileModes[index]);
        } catch (error) {
          return { status: "failed", index, stage: "write", message: messageOf(error), code: errorCode(error) ?? null };
        }
        afterBulkWrite();
      }
      return { status: "written", written: batch.files.length };
    },
    cancel: async (batchId) => {
      bulkCalls.push(["cancel", batchId]);
      cancelled.add(batchId);
      held.delete(batchId);
    },
  };
}

function recordingFileSystem(): ManagedFileSystem {
  return {
    ...backend.fs,
    sha256: (path) => {
      const failure = unreadable.get(path);
      return failure === undefined ? backend.fs.sha256(path) : Promise.reject(failure);
    },
    atomicWrite: (target, bytes, mode) => {
      writes.push(target);
      return backend.fs.atomicWrite(target, bytes, mode);
    },
  };
}

/** The sync's options for the way under test: the bulk way adds the fake host and lets every link go to it. */
function options(extra: Partial<ManagedSyncOptions> = {}): ManagedSyncOptions {
  const fileSystem = extra.fileSystem ?? recordingFileSystem();
  const download =
    extra.download ?? createArtifactDownloader({ hubBaseUrl: "https://hub.test/api/v1", fetch: serverFetch });
  return {
    versionStore: backend.versions,
    paths: PATHS,
    onProgress: (value) => progress.push(value),
    now: () => NOW,
    ...extra,
    fileSystem: way === "bulk" ? { ...fileSystem, bulk: fakeBulk(fileSystem) } : fileSystem,
    download: way === "bulk" ? Object.assign(download.bind(null), { directUrl: (url: string) => url }) : download,
  };
}

afterEach(() => {
  vi.useRealTimers();
});

beforeEach(() => {
  backend = createDemoBackend({ storage: memoryStorage() });
  refusals.clear();
  unreadable.clear();
  downloads = [];
  writes = [];
  progress = [];
  bulkCalls = [];
  afterBulkWrite = () => undefined;
});

function statuses(result: SyncResult): string[] {
  return result.results.map((entry) => entry.status);
}

describe.each<Way>(["page", "bulk"])("managed sync, %s way", (wayUnderTest) => {
  beforeEach(() => {
    way = wayUnderTest;
  });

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
    expect(bulkCalls.map((call) => call[0])).toEqual(way === "bulk" ? ["fetch", "commit"] : []);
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
    // A bulk commit asks the scope on its timer; here that timer runs between the two files.
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    afterBulkWrite = () => vi.advanceTimersToNextTimer();
    const result = await runManagedSync(manifestOf(wf), options({ canCommit: () => writes.length === 0 }));
    expect(result.results[0]).toMatchObject({
      status: "failed",
      errorCode: "SYNC_SCOPE_CHANGED",
      errorMessage: "Sync scope changed before local files could be committed.",
    });
    expect(writes).toEqual(["~/.codex/skills/alpha/one.md"]);
    expect(bulkCalls.map((call) => call[0])).toEqual(way === "bulk" ? ["fetch", "commit", "cancel"] : []);
    expect(await backend.versions.get("alpha")).toBeNull();
  });

  it("checks the scope again before the version record", async () => {
    const wf = await workflow("alpha", [{ path: "alpha/one.md", content: "one" }]);
    const result = await runManagedSync(manifestOf(wf), options({ canCommit: () => writes.length === 0 }));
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
          list: () => Promise.reject(new Error("database is locked")),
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

  it("a write failure keeps the files written before it and the old record", async () => {
    const wf = await workflow("alpha", [
      { path: "alpha/one.md", content: "one" },
      { path: "alpha/two.md", content: "two" },
    ]);
    const fileSystem = recordingFileSystem();
    const result = await runManagedSync(
      manifestOf(wf),
      options({
        fileSystem: {
          ...fileSystem,
          atomicWrite: (target, bytes, mode) =>
            target.endsWith("two.md")
              ? Promise.reject(new Error("Permission denied (os error 13)"))
              : fileSystem.atomicWrite(target, bytes, mode),
        },
      }),
    );
    expect(result.results[0]).toMatchObject({
      status: "failed",
      errorCode: "SYNC_FAILED",
      errorMessage: "Could not write ~/.codex/skills/alpha/two.md for alpha: Permission denied (os error 13)",
    });
    expect(await backend.fs.exists("~/.codex/skills/alpha/one.md")).toBe(true);
    expect(await backend.versions.get("alpha")).toBeNull();
  });

  const refused: { name: string; refusal: Refusal; code: string; message: string }[] = [
    {
      name: "server out of reach",
      refusal: { unreachable: true },
      code: "NETWORK_ERROR",
      message: NETWORK_ERROR_MESSAGE,
    },
    {
      name: "connection lost in the body",
      refusal: { cut: true },
      code: "NETWORK_ERROR",
      message: NETWORK_ERROR_MESSAGE,
    },
    {
      name: "expired link the manifest can renew",
      refusal: {
        status: 403,
        body: JSON.stringify({
          error: { code: "ARTIFACT_URL_EXPIRED", details: { retryable: true, action: "refresh_manifest" } },
        }),
      },
      code: "ARTIFACT_URL_EXPIRED",
      message: EXPIRED_MESSAGE,
    },
    {
      name: "plain-text refusal",
      refusal: { status: 403, body: "Forbidden" },
      code: "ARTIFACT_DOWNLOAD_FAILED",
      message: REJECTED_MESSAGE,
    },
    {
      name: "server error with the hub's code",
      refusal: { status: 503, body: JSON.stringify({ error: { code: "STORAGE_UNAVAILABLE" } }) },
      code: "STORAGE_UNAVAILABLE",
      message: "Artifact download failed (503).",
    },
  ];

  it.each(refused)("a refused download fails its workflow alone: $name", async ({ refusal, code, message }) => {
    const broken = await workflow("alpha", [
      { path: "alpha/one.md", content: "one" },
      { path: "alpha/two.md", content: "two" },
    ]);
    const healthy = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);
    refusals.set(broken.files[1]!.download_url, refusal);

    const result = await runManagedSync(manifestOf(broken, healthy), options());

    expect(result.results.map((entry) => [entry.status, entry.errorCode, entry.errorMessage])).toEqual([
      ["failed", code, message],
      ["synced", undefined, undefined],
    ]);
    expect(writes).toEqual(["~/.codex/skills/beta/SKILL.md"]);
    expect(await backend.versions.get("alpha")).toBeNull();
  });

  it("a file that cannot be hashed fails its workflow's planning with what hashing threw", async () => {
    const alpha = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    const beta = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);
    await runManagedSync(manifestOf(alpha, beta), options());
    await backend.fs.remove("~/.codex/skills/beta/SKILL.md");
    unreadable.set(
      "~/.codex/skills/alpha/SKILL.md",
      Object.assign(new Error("FILE_UNREADABLE: Permission denied (os error 13)"), { code: "FILE_UNREADABLE" }),
    );
    const deep = await runManagedSync(manifestOf(alpha, beta), options({ mode: "deep" }));
    expect(deep.results.map((entry) => [entry.status, entry.errorCode, entry.errorMessage])).toEqual([
      ["failed", "FILE_UNREADABLE", "FILE_UNREADABLE: Permission denied (os error 13)"],
      ["synced", undefined, undefined],
    ]);
    // A shallow sync does not hash.
    expect((await runManagedSync(manifestOf(alpha, beta), options())).status).toBe("unchanged");
  });

  it("reads every version record with one list, and each on its own when the list fails", async () => {
    const alpha = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    const beta = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);
    await runManagedSync(manifestOf(alpha, beta), options());
    const reads: string[] = [];
    const counted = (failList: boolean) => ({
      ...backend.versions,
      list: () => {
        reads.push("list");
        return failList ? Promise.reject(new Error("database is locked")) : backend.versions.list();
      },
      get: (slug: string) => {
        reads.push(`get ${slug}`);
        return backend.versions.get(slug);
      },
    });
    for (const failList of [false, true]) {
      reads.length = 0;
      const result = await runManagedSync(manifestOf(alpha, beta), options({ versionStore: counted(failList) }));
      expect(result.status).toBe("unchanged");
      expect(reads).toEqual(failList ? ["list", "get alpha", "get beta"] : ["list"]);
    }
  });
});

describe("managed sync, page way", () => {
  beforeEach(() => {
    way = "page";
  });

  async function manyFiles(count: number): Promise<ReleaseWorkflow> {
    return workflow(
      "alpha",
      Array.from({ length: count }, (_, index) => ({ path: `alpha/f${index}.md`, content: `file ${index}` })),
    );
  }

  /**
   * A download that holds the first downloads until as many run as the sync
   * allows at once, then answers them last first (failing those named); later
   * downloads answer at once.
   */
  function heldDownloads(failing: readonly string[] = []) {
    const waiting: { url: string; settle: () => void }[] = [];
    let running = 0;
    let most = 0;
    let started = 0;
    const download = async (url: string): Promise<Uint8Array> => {
      started += 1;
      running += 1;
      most = Math.max(most, running);
      try {
        if (started > PAGE_DOWNLOADS_AT_ONCE) return contents.get(url)!;
        const answer = new Promise<Uint8Array>((resolve, reject) => {
          const failed = failing.find((path) => url.endsWith(`${path}?signature=abc`));
          waiting.push({
            url,
            settle: () => (failed === undefined ? resolve(contents.get(url)!) : reject(new Error(`${failed} failed`))),
          });
        });
        if (waiting.length === PAGE_DOWNLOADS_AT_ONCE) for (const held of waiting.splice(0).reverse()) held.settle();
        return await answer;
      } finally {
        running -= 1;
      }
    };
    return { download, most: () => most, started: () => started };
  }

  it("downloads a few files at once and writes them in release order", async () => {
    const wf = await manyFiles(PAGE_DOWNLOADS_AT_ONCE * 2 + 1);
    const held = heldDownloads();
    const result = await runManagedSync(manifestOf(wf), options({ download: held.download }));
    expect(held.most()).toBe(PAGE_DOWNLOADS_AT_ONCE);
    expect(result.status).toBe("succeeded");
    expect(writes).toEqual(wf.files.map((file) => `~/.codex/skills/${file.logical_path}`));
    expect(progress.at(-1)).toBe(1);
  });

  it("reports the first failing file in release order, though a later one failed first, and writes nothing", async () => {
    const wf = await manyFiles(PAGE_DOWNLOADS_AT_ONCE + 2);
    const held = heldDownloads(["/f1.md", "/f4.md"]);
    const result = await runManagedSync(manifestOf(wf), options({ download: held.download }));
    expect(result.results[0]).toMatchObject({
      errorCode: "SYNC_FAILED",
      errorMessage: "/f1.md failed",
    });
    // No download starts once one failed.
    expect(held.started()).toBe(PAGE_DOWNLOADS_AT_ONCE);
    expect(writes).toEqual([]);
  });
});

describe("managed sync, bulk way", () => {
  beforeEach(() => {
    way = "bulk";
  });

  const commands = (): unknown[] => bulkCalls.map((call) => call[0]);

  it("asks the disk once per sync, hashing only when verifying", async () => {
    const alpha = await workflow("alpha", [
      { path: "alpha/SKILL.md", content: "alpha" },
      { path: "alpha/more.md", content: "more" },
    ]);
    const beta = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);
    await runManagedSync(manifestOf(alpha, beta), options());
    // Nothing recorded yet: nothing to ask the disk; one fetch and one commit per workflow.
    expect(commands()).toEqual(["fetch", "commit", "fetch", "commit"]);

    const single: string[] = [];
    const fileSystem: ManagedFileSystem = {
      ...recordingFileSystem(),
      exists: (path) => {
        single.push(path);
        return backend.fs.exists(path);
      },
      sha256: (path) => {
        single.push(path);
        return backend.fs.sha256(path);
      },
    };
    const targets = [
      "~/.codex/skills/alpha/SKILL.md",
      "~/.codex/skills/alpha/more.md",
      "~/.codex/skills/beta/SKILL.md",
    ];
    for (const mode of ["shallow", "deep"] as const) {
      bulkCalls = [];
      const result = await runManagedSync(manifestOf(alpha, beta), options({ fileSystem, mode }));
      expect(result.status).toBe("unchanged");
      expect(bulkCalls).toEqual([["status", targets, mode === "deep"]]);
    }
    expect(single).toEqual([]);
  });

  it("reads the disk ahead at the recorded targets and asks again only for targets it did not read", async () => {
    const alpha = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    const beta = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);
    await runManagedSync(manifestOf(alpha, beta), options());
    await backend.fs.atomicWrite("~/.codex/skills/beta/SKILL.md", new TextEncoder().encode("edited"), null);
    const targets = ["~/.codex/skills/alpha/SKILL.md", "~/.codex/skills/beta/SKILL.md"];
    for (const [mode, expected] of [
      ["shallow", { status: "unchanged", repaired: 0 }],
      ["deep", { status: "succeeded", repaired: 1 }],
    ] as const) {
      bulkCalls = [];
      const run = options({ mode });
      const ahead = readAhead(run.fileSystem, run.versionStore, mode);
      await ahead.disk;
      expect(bulkCalls.map(([command, paths, hash]) => [command, [...(paths as string[])].sort(), hash])).toEqual([
        ["status", targets, mode === "deep"],
      ]);
      bulkCalls = [];
      expect(await runManagedSync(manifestOf(alpha, beta), { ...run, readAhead: ahead })).toMatchObject(expected);
      expect(commands().filter((command) => command === "status")).toEqual([]);
    }
    // Tool folders that moved since the records were written: their targets were not read ahead.
    const moved = { ...PATHS, codexSkillsDir: "~/moved/skills" };
    bulkCalls = [];
    const run = options({ paths: moved });
    const ahead = readAhead(run.fileSystem, run.versionStore, "shallow");
    await runManagedSync(manifestOf(alpha, beta), { ...run, readAhead: ahead });
    expect(bulkCalls.filter(([command]) => command === "status").map(([, paths]) => paths)).toEqual([
      targets,
      ["~/moved/skills/alpha/SKILL.md", "~/moved/skills/beta/SKILL.md"],
    ]);
  });

  it("reads the last run's targets at once, before the records are in, and then only the targets it did not expect", async () => {
    const alpha = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    const beta = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);
    await runManagedSync(manifestOf(alpha, beta), options());
    await backend.fs.atomicWrite("~/.codex/skills/alpha/SKILL.md", new TextEncoder().encode("edited"), null);
    let listed: () => void = () => undefined;
    const held = new Promise<void>((resolve) => {
      listed = resolve;
    });
    const run = options({ mode: "deep" });
    const versionStore = { ...run.versionStore, list: () => held.then(() => run.versionStore.list()) };
    bulkCalls = [];
    const ahead = readAhead(run.fileSystem, versionStore, "deep", [
      "~/.codex/skills/alpha/SKILL.md",
      "~/.codex/skills/gone/SKILL.md",
    ]);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(bulkCalls).toEqual([["status", ["~/.codex/skills/alpha/SKILL.md", "~/.codex/skills/gone/SKILL.md"], true]]);
    listed();
    await ahead.disk;
    expect(bulkCalls.slice(1)).toEqual([["status", ["~/.codex/skills/beta/SKILL.md"], true]]);
    bulkCalls = [];
    expect(await runManagedSync(manifestOf(alpha, beta), { ...run, versionStore, readAhead: ahead })).toMatchObject({
      status: "succeeded",
      repaired: 1,
    });
    expect(commands().filter((command) => command === "status")).toEqual([]);
  });

  it("uses a plan made ahead for its manifest, and plans again for another manifest", async () => {
    const alpha = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    await runManagedSync(manifestOf(alpha), options());
    await backend.fs.atomicWrite("~/.codex/skills/alpha/SKILL.md", new TextEncoder().encode("edited"), null);
    const run = options({ mode: "deep" });
    const manifest = manifestOf(alpha);
    bulkCalls = [];
    const plan = planManagedSync(manifest, run);
    await plan;
    expect(commands()).toEqual(["status"]);
    bulkCalls = [];
    // The plan saw the edited file: the sync repairs it without asking the disk again.
    expect(await runManagedSync(manifest, { ...run, plan })).toMatchObject({ status: "succeeded", repaired: 1 });
    expect(commands().filter((command) => command === "status")).toEqual([]);

    // The same plan offered with another manifest is not used: the disk (repaired now) decides.
    bulkCalls = [];
    expect(await runManagedSync(manifestOf(alpha), { ...run, plan })).toMatchObject({
      status: "unchanged",
      repaired: 0,
    });
    expect(commands().filter((command) => command === "status")).toEqual(["status"]);
  });

  it("asks path by path when the one status call fails, with the same plan", async () => {
    const wf = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    await runManagedSync(manifestOf(wf), options());
    await backend.fs.atomicWrite("~/.codex/skills/alpha/SKILL.md", new TextEncoder().encode("edited"), null);
    const fileSystem = recordingFileSystem();
    const failing = { ...fileSystem, bulk: { ...fakeBulk(fileSystem), status: () => Promise.reject(new Error("x")) } };
    const result = await runManagedSync(manifestOf(wf), { ...options({ mode: "deep" }), fileSystem: failing });
    expect(result).toMatchObject({ status: "succeeded", repaired: 1 });
  });

  it("leaves the downloads to the page for the rest of the sync when the host cannot take a batch", async () => {
    const alpha = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    const beta = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta" }]);
    const fileSystem = recordingFileSystem();
    const bulk = fakeBulk(fileSystem);
    const refusing = {
      ...bulk,
      fetch: () => {
        bulkCalls.push(["fetch"]);
        return Promise.reject(new Error('"managed_files_fetch" is not in the command table.'));
      },
    };
    const result = await runManagedSync(manifestOf(alpha, beta), {
      ...options(),
      fileSystem: { ...fileSystem, bulk: refusing },
    });
    expect(statuses(result)).toEqual(["synced", "synced"]);
    expect(commands()).toEqual(["fetch"]);
    expect(writes).toEqual(["~/.codex/skills/alpha/SKILL.md", "~/.codex/skills/beta/SKILL.md"]);
  });

  it("leaves links the page must fetch itself to the page, still asking the disk once", async () => {
    const wf = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    const pageOnly = Object.assign(
      createArtifactDownloader({ hubBaseUrl: "https://hub.test/api/v1", fetch: serverFetch }),
      { directUrl: () => null },
    );
    const result = await runManagedSync(manifestOf(wf), { ...options(), download: pageOnly });
    expect(result.status).toBe("succeeded");
    expect(commands()).toEqual([]);
    expect(downloads).toEqual([wf.files[0]!.download_url]);
  });

  it("cancels the batch when the scope changes before the commit", async () => {
    const wf = await workflow("alpha", [{ path: "alpha/SKILL.md", content: "alpha" }]);
    // Asked before the fetch, on its one progress report, then before the commit.
    let allowed = 2;
    const result = await runManagedSync(manifestOf(wf), options({ canCommit: () => allowed-- > 0 }));
    expect(result.results[0]).toMatchObject({
      errorCode: "SYNC_SCOPE_CHANGED",
      errorMessage: "Sync scope changed before local files could be committed.",
    });
    expect(commands()).toEqual(["fetch", "cancel"]);
    expect(bulkCalls[1]![1]).toBe(bulkCalls[0]![1]);
    expect(writes).toEqual([]);
  });

  it("cancels the fetch on the progress report after the scope changed, with the error the scope test threw", async () => {
    const wf = await workflow("alpha", [
      { path: "alpha/one.md", content: "one" },
      { path: "alpha/two.md", content: "two" },
    ]);
    const thrown = Object.assign(new Error("SYNC_SCOPE_CHANGED: Project scope changed."), {
      code: "SYNC_SCOPE_CHANGED",
    });
    let calls = 0;
    const canCommit = (): boolean => {
      calls += 1;
      if (calls > 1) throw thrown;
      return true;
    };
    const result = await runManagedSync(manifestOf(wf), options({ canCommit }));
    expect(result.results[0]).toMatchObject({ errorCode: "SYNC_SCOPE_CHANGED", errorMessage: thrown.message });
    expect(commands()).toEqual(["fetch", "cancel"]);
    expect(downloads).toEqual([wf.files[0]!.download_url]);
    expect(writes).toEqual([]);
  });
});

describe("both ways", () => {
  it("answer the same result, progress and records for the same releases and disk", async () => {
    const run = async (chosen: Way) => {
      way = chosen;
      backend = createDemoBackend({ storage: memoryStorage() });
      progress = [];
      const alpha = await workflow("alpha", [
        { path: "alpha/SKILL.md", content: "alpha" },
        { path: "bin/a", content: "#!/bin/sh\n", template: "{toolbox_dir}/bin/a", mode: "0755" },
      ]);
      const beta = await workflow("beta", [{ path: "beta/SKILL.md", content: "beta", claimed: "f".repeat(64) }]);
      const gamma = await workflow("gamma", [{ path: "gamma/SKILL.md", content: "gamma" }]);
      const first = await runManagedSync(manifestOf(alpha, beta, gamma), options());
      await backend.fs.remove("~/.vornix/toolbox/bin/a");
      await backend.fs.atomicWrite("~/.codex/skills/gamma/SKILL.md", new TextEncoder().encode("edited"), null);
      const repair = await runManagedSync(manifestOf(alpha, beta, gamma), options({ mode: "deep" }));
      return { first, repair, progress, records: await backend.versions.list() };
    };
    // Reported again, an equal fraction changes nothing the user sees.
    const seen = (values: number[]): number[] => values.filter((value, index) => value !== values[index - 1]);
    const page = await run("page");
    const bulk = await run("bulk");
    expect({ ...bulk, progress: seen(bulk.progress) }).toEqual({ ...page, progress: seen(page.progress) });
    expect(page.repair.repaired).toBe(2);
  });
});
