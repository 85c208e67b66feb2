import { beforeEach, describe, expect, it } from "vitest";

import {
  downloadFrom,
  initializedRecord,
  release,
  schema2Files,
  type Release,
} from "../../tests/support/templateRelease";
import { createDemoBackend, type DemoFileStore } from "../demo/demoBackend";
import { memoryStorage } from "../lib/storage";
import { digest } from "../lib/digest";
import { CodedError } from "../lib/errors";
import { ProjectInitializationError } from "../release/pathRules";
import {
  initializationErrorCode,
  initializeProject,
  type ArtifactDownload,
  type ProjectInitializationRequest,
} from "./initialization";

const ROOT = "~/VornixProjects";
const FOLDER = "~/VornixProjects/acme";
const ORG = "org-1";
const NOW = new Date("2026-06-01T10:00:00.000Z");
const encode = (text: string): Uint8Array => new TextEncoder().encode(text);

let files: DemoFileStore;
let base: Release;

beforeEach(async () => {
  files = createDemoBackend({ storage: memoryStorage() }).files;
  base = await release("1.0.0", "rel-1", schema2Files("# Agents\n", "# Guide\n"));
});

function request(extra: Partial<ProjectInitializationRequest> = {}): ProjectInitializationRequest {
  return {
    projectsRoot: ROOT,
    projectRoot: FOLDER,
    variables: { project_slug: "acme" },
    conflictMode: "skip",
    ...extra,
  };
}

function run(
  download: ArtifactDownload = downloadFrom(base),
  extra: Partial<ProjectInitializationRequest> = {},
  scopeTest?: () => void,
) {
  return initializeProject(
    base.workflow,
    { fileSystem: files, download, now: () => NOW, ...(scopeTest === undefined ? {} : { scopeTest }) },
    request(extra),
    ORG,
  );
}

const seedUrl = (path: string): string => `https://hub.test/artifacts/rel-1/${path}`;

describe("initialize project", () => {
  it("creates the folder and seed files and records what was delivered", async () => {
    const result = await run();

    expect(result.status).toBe("succeeded");
    expect(result.createdDirectories.map((directory) => directory.relativePath)).toEqual([
      ".",
      ...base.workflow.initialization!.create_directories!,
    ]);
    expect(result.writtenFiles.map((file) => [file.logicalPath, file.write.sizeBytes])).toEqual(
      schema2Files("# Agents\n", "# Guide\n").map((file) => [file.path, encode(file.content).length]),
    );
    expect(await files.readText(`${FOLDER}/vornix/instructions/guide.md`)).toBe("# Guide\n");
    expect(result.record).toMatchObject({
      id: `${ORG}:acme-brief:${FOLDER}`,
      organizationId: ORG,
      workflowSlug: "acme-brief",
      workflowVersion: "1.0.0",
      releaseId: "rel-1",
      projectRoot: FOLDER,
      variables: { project_slug: "acme" },
      initializedAt: NOW.toISOString(),
      updatedAt: NOW.toISOString(),
    });
    const entries = Object.fromEntries(result.record!.files.map((entry) => [entry.logicalPath, entry]));
    expect(entries["AGENTS.md"]?.baseText).toBe("# Agents\n");
    expect(entries["customer/profile.md"]).not.toHaveProperty("baseText");
  });

  it("skips a seed file the user created while the release downloaded, and records it with the manifest digest", async () => {
    const download = downloadFrom(base);
    const result = await run(async (url) => {
      if (url === seedUrl("customer/profile.md"))
        await files.atomicWrite(`${FOLDER}/customer/profile.md`, encode("mine\n"));
      return download(url);
    });

    expect(result.status).toBe("succeeded");
    expect(result.skippedFiles.map((file) => file.logicalPath)).toEqual(["customer/profile.md"]);
    expect(result.writtenFiles.map((file) => file.logicalPath)).not.toContain("customer/profile.md");
    expect(await files.readText(`${FOLDER}/customer/profile.md`)).toBe("mine\n");
    const entry = result.record!.files.find((file) => file.logicalPath === "customer/profile.md");
    expect(entry?.sha256).toBe(await digest("# Profile\n"));
  });

  it("keeps the earlier record's entries for files skipped on a second initialization", async () => {
    const earlier = await initializedRecord(base, FOLDER, ORG);
    earlier.files = earlier.files.map((file) =>
      file.logicalPath === "AGENTS.md"
        ? { ...file, sha256: "e".repeat(64), sizeBytes: 99, baseText: "# Old agents\n" }
        : file,
    );
    await files.atomicWrite(`${FOLDER}/AGENTS.md`, encode("# Old agents\n"));
    await files.atomicWrite(`${FOLDER}/customer/configuration.md`, encode("# Mine\n"));
    earlier.files = earlier.files.filter((file) => file.logicalPath !== "customer/configuration.md");

    const result = await run(downloadFrom(base), { existingRecord: earlier });

    const entries = Object.fromEntries(result.record!.files.map((entry) => [entry.logicalPath, entry]));
    expect(entries["AGENTS.md"]).toEqual(earlier.files.find((file) => file.logicalPath === "AGENTS.md"));
    // Skipped, but not in the earlier record: the manifest's digest.
    expect(entries["customer/configuration.md"]?.sha256).toBe(await digest("# Configuration\n"));
    // Written now: a fresh entry.
    expect(entries["vornix/instructions/guide.md"]).toMatchObject({
      sha256: await digest("# Guide\n"),
      baseText: "# Guide\n",
    });
  });

  it.each<[string, () => { download?: ArtifactDownload; scopeTest?: () => void }, string, RegExp]>([
    [
      "a seed file fails its checksum",
      () => ({
        download: async (url) => (url === seedUrl("AGENTS.md") ? encode("tampered") : downloadFrom(base)(url)),
      }),
      "CHECKSUM_MISMATCH",
      /^AGENTS\.md: expected [0-9a-f]{12}\.\.\., got [0-9a-f]{12}\.\.\.$/,
    ],
    [
      "a download fails",
      () => ({ download: () => Promise.reject(new Error("ARTIFACT_URL_INVALID: link rejected")) }),
      "ARTIFACT_URL_INVALID",
      /^ARTIFACT_URL_INVALID: link rejected$/,
    ],
    [
      "the scope changes during the downloads",
      () => {
        let downloads = 0;
        return {
          scopeTest: () => {
            if (downloads > 0) throw new CodedError("ScopeError", "INITIALIZATION_SCOPE_CHANGED", "Scope changed.");
          },
          download: (url) => {
            downloads += 1;
            return downloadFrom(base)(url);
          },
        };
      },
      "INITIALIZATION_SCOPE_CHANGED",
      /^Scope changed\.$/,
    ],
  ])("writes nothing when %s", async (_case, setup, code, message) => {
    const { download, scopeTest } = setup();
    const result = await run(download, {}, scopeTest);

    expect(result).toMatchObject({ status: "failed", errorCode: code, createdDirectories: [], writtenFiles: [] });
    expect(result.errorMessage).toMatch(message);
    expect(result.record).toBeUndefined();
    expect(files.paths()).toEqual([]);
    expect(await files.exists(FOLDER)).toBe(false);
  });

  it("refuses to overwrite a new file that appears after the re-check, and lists nothing as written", async () => {
    const result = await initializeProject(
      base.workflow,
      {
        fileSystem: {
          ...files,
          ensureDir: async (path) => {
            await files.ensureDir(path);
            if (path === FOLDER) await files.atomicWrite(`${FOLDER}/AGENTS.md`, encode("raced\n"));
          },
        },
        download: downloadFrom(base),
      },
      request(),
      ORG,
    );

    expect(result).toMatchObject({
      status: "failed",
      errorCode: "FILE_PRECONDITION_FAILED",
      writtenFiles: [],
      createdDirectories: [],
    });
    expect(await files.readText(`${FOLDER}/AGENTS.md`)).toBe("raced\n");
  });

  it("blocks without writing when an existing file may not be skipped", async () => {
    await files.atomicWrite(`${FOLDER}/AGENTS.md`, encode("mine\n"));
    const result = await run(downloadFrom(base), { conflictMode: "fail" });

    expect(result).toMatchObject({
      status: "blocked",
      errorCode: "PROJECT_CONFLICT",
      errorMessage: "Project contains files that cannot be overwritten.",
      writtenFiles: [],
    });
    expect(files.paths()).toEqual([`${FOLDER}/AGENTS.md`]);
  });

  it("refuses a project without an organization and writes nothing", async () => {
    await expect(
      initializeProject(base.workflow, { fileSystem: files, download: downloadFrom(base) }, request(), " "),
    ).rejects.toThrow("Project instance organization is required.");
    expect(files.paths()).toEqual([]);
  });

  it("keeps secret variable values out of the failure message", async () => {
    const result = await run(() => Promise.reject(new Error("Could not fetch with tok-123")), {
      variables: { project_slug: "acme", api_token: "tok-123" },
    });
    expect(result.errorMessage).toBe("Could not fetch with [redacted]");
  });

  it.each<[string, unknown, string, string]>([
    ["a path rule error", new ProjectInitializationError("UNSAFE_PROJECT_PATH", "x"), "x", "UNSAFE_PROJECT_PATH"],
    ["a coded value", { code: "LOCAL_PATH_NOT_WRITABLE", message: "y" }, "y", "LOCAL_PATH_NOT_WRITABLE"],
    ["a code-prefixed message", new Error("DISK_FULL: no space"), "DISK_FULL: no space", "DISK_FULL"],
    ["anything else", new Error("boom"), "boom", "PROJECT_INITIALIZATION_FAILED"],
  ])("reports %s with its own code", (_case, error, message, code) => {
    expect(initializationErrorCode(error, message)).toBe(code);
  });
});
