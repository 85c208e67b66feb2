import { describe, expect, it } from "vitest";

import {
  downloadFrom,
  initializedRecord,
  release,
  schema2Files,
  type Release,
} from "../../tests/support/templateRelease";
import { createDemoBackend, type DemoFileStore } from "../demo/demoBackend";
import { digest } from "../lib/digest";
import { memoryStorage } from "../lib/storage";
import type { ManagedMigrationOutput, ManagedMigrationRequest, ProjectInstanceRecord } from "../local/types";
import {
  backupLogicalPath,
  migrateCustomization,
  migrateProject,
  migrationId,
  MIGRATION_MESSAGES,
  PROJECT_MIGRATION_MESSAGES,
  type AppendOperation,
  type MigrationOptions,
} from "./customizationMigration";
import { joinProjectPath } from "./projectPaths";
import type { MaintenanceFileSystem } from "./templateMaintenance";

const ORG = "org-1";
const PROJECT_ROOT = "~/VornixProjects/acme-brief";
const GUIDE = "vornix/instructions/guide.md";
const CUSTOMIZED = "Guide v1\nAlways answer in French.\n";
const target = (path: string): string => joinProjectPath(PROJECT_ROOT, path);
const bytes = (text: string): Uint8Array => new TextEncoder().encode(text);

const OUTPUT: ManagedMigrationOutput = {
  customInstructionsAppend: "Always answer in French.",
  configurationAppend: "locale = fr",
  summary: "Kept the French answer rule.",
};

interface World {
  v1: Release;
  v2: Release;
  files: DemoFileStore;
  record: ProjectInstanceRecord;
  options: MigrationOptions;
  requests: ManagedMigrationRequest[];
  appends: { destination: string; id: string; content: string }[];
  /** Runs during the migrate operation (an edit made while the tool runs). */
  duringRun?: () => Promise<void>;
  output: ManagedMigrationOutput;
}

/** A project initialized at 1.0.0 whose guide the customer edited; release 1.1.0 is out. */
async function world(): Promise<World> {
  const v1 = await release("1.0.0", "rel-1", schema2Files("# Agents v1\n", "Guide v1\n"));
  const v2 = await release("1.1.0", "rel-2", schema2Files("# Agents v2\n", "Guide v2\n"));
  const files = createDemoBackend({ storage: memoryStorage(), navigate: () => {} }).files;
  for (const file of schema2Files("# Agents v1\n", CUSTOMIZED)) {
    await files.atomicWrite(target(file.path), bytes(file.content));
  }
  const record = await initializedRecord(v1, PROJECT_ROOT, ORG);
  const fs: MaintenanceFileSystem = files;
  const state: World = {
    v1,
    v2,
    files,
    record,
    requests: [],
    appends: [],
    output: OUTPUT,
    options: undefined as unknown as MigrationOptions,
  };
  const append: AppendOperation = async (projectRoot, destination, id, content) => {
    state.appends.push({ destination, id, content });
    const path = joinProjectPath(projectRoot, destination);
    const text = (await files.readText(path)) ?? "";
    const start = `<!-- vornix-managed-migration:${id}:start -->`;
    if (!text.includes(start)) {
      await files.atomicWrite(
        path,
        bytes(`${text}${start}\n${content}\n<!-- vornix-managed-migration:${id}:end -->\n`),
      );
    }
    return { targetPath: path, status: "appended", sha256: "" };
  };
  state.options = {
    fs,
    download: downloadFrom(v2, v1),
    migrate: async (request) => {
      state.requests.push(request);
      await state.duringRun?.();
      return state.output;
    },
    append,
  };
  return state;
}

async function expectUntouched(w: World): Promise<void> {
  expect(await w.files.readText(target(GUIDE))).toBe(CUSTOMIZED);
}

describe("migrating one customized instruction file", () => {
  it("appends the customer blocks, keeps a backup and installs the new base", async () => {
    const w = await world();
    const result = await migrateCustomization(w.v2.workflow, w.record, GUIDE, w.options);

    expect(w.requests).toEqual([
      { logicalPath: GUIDE, installedBase: "Guide v1\n", currentLocal: CUSTOMIZED, newBase: "Guide v2\n" },
    ]);
    const expectedId = await migrationId(
      w.record.id,
      GUIDE,
      await digest("Guide v1\n"),
      await digest(CUSTOMIZED),
      await digest("Guide v2\n"),
    );
    expect(result.migrationId).toBe(expectedId);
    expect(w.appends.map((a) => [a.destination, a.id, a.content])).toEqual([
      ["customer/custom-instructions.md", expectedId, "Always answer in French."],
      ["customer/configuration.md", expectedId, "locale = fr"],
    ]);
    expect(result.customerFiles).toEqual([
      target("customer/custom-instructions.md"),
      target("customer/configuration.md"),
    ]);
    expect(result.backupPath).toBe(target(backupLogicalPath(expectedId, GUIDE)));
    expect(await w.files.readText(result.backupPath)).toBe(CUSTOMIZED);
    expect(await w.files.readText(target(GUIDE))).toBe("Guide v2\n");
    const entry = result.record.files.find((file) => file.logicalPath === GUIDE);
    expect(entry).toMatchObject({ sha256: await digest("Guide v2\n"), sizeBytes: 9, baseText: "Guide v2\n" });
    // The version advances only when maintenance runs afterwards.
    expect(result.record.workflowVersion).toBe("1.0.0");
  });

  it("installs the new base when the output has neither append member", async () => {
    const w = await world();
    w.output = { customInstructionsAppend: null, configurationAppend: "  ", summary: "Nothing durable." };
    const result = await migrateCustomization(w.v2.workflow, w.record, GUIDE, w.options);
    expect(w.appends).toEqual([]);
    expect(result.customerFiles).toEqual([]);
    expect(await w.files.readText(target(GUIDE))).toBe("Guide v2\n");
    expect(await w.files.readText(result.backupPath)).toBe(CUSTOMIZED);
  });

  it("gives a retry of unchanged inputs the same id and accepts the backup it left", async () => {
    const w = await world();
    // The first attempt appended and kept its backup, then failed before the install.
    w.duringRun = async () => {};
    const first = await migrationId(
      w.record.id,
      GUIDE,
      await digest("Guide v1\n"),
      await digest(CUSTOMIZED),
      await digest("Guide v2\n"),
    );
    await w.files.atomicWrite(target(backupLogicalPath(first, GUIDE)), bytes(CUSTOMIZED));
    const result = await migrateCustomization(w.v2.workflow, w.record, GUIDE, w.options);
    expect(result.migrationId).toBe(first);
    expect(await w.files.readText(target(GUIDE))).toBe("Guide v2\n");
  });

  interface Refusal {
    name: string;
    arrange(w: World): Promise<void> | void;
    message: string;
    /** The tool was not asked. */
    beforeRun?: boolean;
    /** The guide afterwards, when not the text it had before. */
    after?: string;
  }

  const entryOf = (w: World) => w.record.files.find((file) => file.logicalPath === GUIDE)!;
  const refusals: Refusal[] = [
    {
      name: "a file the record does not list as a managed instruction",
      arrange: (w) => {
        entryOf(w).fileRole = "project_seed";
      },
      message: MIGRATION_MESSAGES.notManagedInstruction,
      beforeRun: true,
    },
    {
      name: "a record without a retained base",
      arrange: (w) => {
        delete entryOf(w).baseText;
      },
      message: MIGRATION_MESSAGES.noRetainedBase,
      beforeRun: true,
    },
    {
      name: "a retained base that does not hash to the recorded digest",
      arrange: (w) => {
        entryOf(w).baseText = "Guide v0\n";
      },
      message: MIGRATION_MESSAGES.baseMismatch,
      beforeRun: true,
    },
    {
      name: "a file that is not customized",
      arrange: async (w) => {
        await w.files.atomicWrite(target(GUIDE), bytes("Guide v1\n"));
      },
      message: MIGRATION_MESSAGES.notCustomized,
      beforeRun: true,
    },
    {
      name: "a download that fails checksum verification",
      arrange: (w) => {
        const url = w.v2.workflow.initialization!.files!.find((f) => f.logical_path === GUIDE)!.download_url;
        w.v2.contents.set(url, bytes("tampered\n"));
      },
      message: MIGRATION_MESSAGES.checksum,
      beforeRun: true,
    },
    {
      name: "a new base that is not UTF-8",
      arrange: async (w) => {
        const seed = w.v2.workflow.initialization!.files!.find((f) => f.logical_path === GUIDE)!;
        const invalid = new Uint8Array([0xff, 0xfe, 0x0a]);
        w.v2.contents.set(seed.download_url, invalid);
        seed.sha256 = await digest(invalid);
        seed.file_identity = `sha256:${seed.sha256}`;
        seed.base = { ...seed.base!, sha256: seed.sha256 };
      },
      message: MIGRATION_MESSAGES.invalidUtf8,
      beforeRun: true,
    },
    {
      name: "an edit made while the tool runs",
      arrange: (w) => {
        w.duringRun = async () => {
          await w.files.atomicWrite(target(GUIDE), bytes(`${CUSTOMIZED}One more line.\n`));
        };
      },
      message: MIGRATION_MESSAGES.changedDuringMigration,
      after: `${CUSTOMIZED}One more line.\n`,
    },
  ];

  it.each(refusals)("refuses $name", async (refusal) => {
    const w = await world();
    await refusal.arrange(w);
    const before = await w.files.readText(target(GUIDE));
    await expect(migrateCustomization(w.v2.workflow, w.record, GUIDE, w.options)).rejects.toThrow(refusal.message);
    expect(await w.files.readText(target(GUIDE))).toBe(refusal.after ?? before);
    if (refusal.beforeRun === true) expect(w.requests).toEqual([]);
  });

  it("refuses a customer path without reading it", async () => {
    const w = await world();
    const entry = w.record.files.find((file) => file.logicalPath === "customer/profile.md")!;
    entry.ownership = "managed";
    entry.fileRole = "instruction";
    await expect(migrateCustomization(w.v2.workflow, w.record, "customer/profile.md", w.options)).rejects.toThrow(
      MIGRATION_MESSAGES.protectedArea,
    );
  });

  it("stops before the install when the backup cannot be kept", async () => {
    const w = await world();
    const id = await migrationId(
      w.record.id,
      GUIDE,
      await digest("Guide v1\n"),
      await digest(CUSTOMIZED),
      await digest("Guide v2\n"),
    );
    // Something else already sits where the backup goes: create-only refuses it.
    await w.files.atomicWrite(target(backupLogicalPath(id, GUIDE)), bytes("someone else's\n"));
    await expect(migrateCustomization(w.v2.workflow, w.record, GUIDE, w.options)).rejects.toThrow(
      MIGRATION_MESSAGES.backupFailed,
    );
    await expectUntouched(w);
  });
});

describe("migrating a project", () => {
  it("migrates every customized file, stores the record after each and advances the release", async () => {
    const w = await world();
    await w.files.atomicWrite(target("AGENTS.md"), bytes("# Agents v1\nLocal rule.\n"));
    const stored: ProjectInstanceRecord[] = [];
    const seen: string[] = [];
    const result = await migrateProject(w.v2.workflow, w.record, {
      ...w.options,
      persist: async (record) => {
        stored.push(record);
      },
      onFile: (path) => seen.push(path),
      now: () => new Date("2026-05-01T09:30:00.000Z"),
    });
    expect(seen).toEqual(["AGENTS.md", GUIDE]);
    expect(result.files.map((file) => file.summary)).toEqual([OUTPUT.summary, OUTPUT.summary]);
    // One store per file, then the record maintenance built.
    expect(stored.map((record) => record.workflowVersion)).toEqual(["1.0.0", "1.0.0", "1.1.0"]);
    expect(result.record.workflowVersion).toBe("1.1.0");
    expect(result.record.releaseId).toBe("rel-2");
    expect(await w.files.readText(target("AGENTS.md"))).toBe("# Agents v2\n");
    expect(await w.files.readText(target(GUIDE))).toBe("Guide v2\n");
  });

  it("fails without advancing when another managed file stays pending", async () => {
    const w = await world();
    // A managed file on disk that the record does not list stays protected.
    w.record.files = w.record.files.filter((file) => file.logicalPath !== "AGENTS.md");
    await w.files.atomicWrite(target("AGENTS.md"), bytes("# Someone's agents\n"));
    const stored: ProjectInstanceRecord[] = [];
    await expect(
      migrateProject(w.v2.workflow, w.record, { ...w.options, persist: async (record) => void stored.push(record) }),
    ).rejects.toThrow(PROJECT_MIGRATION_MESSAGES.notAdvanced);
    expect(stored.at(-1)?.workflowVersion).toBe("1.0.0");
    expect(await w.files.readText(target(GUIDE))).toBe("Guide v2\n");
  });
});
