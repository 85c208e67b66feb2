import { describe, expect, it } from "vitest";
import { createDemoBackend } from "../demo/demoBackend";
import type { CommandArgs } from "../host/bridge";
import { HOST_EVENT_NAME, listen } from "../host/events";
import { memoryStorage } from "../lib/storage";
import { ProjectInitializationError } from "../release/pathRules";
import { COPY_FAILED_MESSAGE, copyText } from "./clipboard";
import type { EffectiveBackend } from "./effectiveBackend";
import { MANAGED_FILES_PROGRESS_EVENT, createNativeAdapter, createNativeHostCommands } from "./native";
import {
  MIGRATION_NEEDS_NATIVE_MESSAGE,
  PROJECT_REMOVE_REFUSED_MESSAGE,
  createLocalBackend,
  type LocalBackendDependencies,
} from "./router";
import type { ProjectInstanceRecord, VersionRecord } from "./types";

interface Call {
  command: string;
  args: CommandArgs | undefined;
}

/** An invoke that records every command and answers null. */
function recordingInvoke() {
  const calls: Call[] = [];
  const invoke = async <T>(command: string, args?: CommandArgs): Promise<T> => {
    calls.push({ command, args });
    return null as T;
  };
  return { calls, invoke };
}

const bytes = new Uint8Array([1, 2, 3]);
const version: VersionRecord = {
  workflowSlug: "wf",
  workflowVersion: "1",
  releaseId: null,
  skillVersions: {},
  files: [],
  updatedAt: "t",
};
const record: ProjectInstanceRecord = {
  id: "org:wf:~/VornixProjects/p",
  organizationId: "org",
  workflowSlug: "wf",
  workflowVersion: "1",
  releaseId: null,
  projectRoot: "~/VornixProjects/p",
  variables: {},
  directories: [],
  files: [],
  initializedAt: "t",
  updatedAt: "t",
};
const request = { logicalPath: "AGENTS.md", installedBase: "a", currentLocal: "b", newBase: "c" };
const ROOT = "~/VornixProjects";

describe("native command names and argument keys", () => {
  const { calls, invoke } = recordingInvoke();
  const adapter = createNativeAdapter(invoke);
  const project = adapter.projectFs(ROOT);
  const host = createNativeHostCommands(invoke);
  const cases: [string, () => Promise<unknown>, string, CommandArgs | undefined][] = [
    [
      "managed atomicWrite",
      () => adapter.fs.atomicWrite("~/a", bytes, "0755"),
      "fs_atomic_write",
      { targetPath: "~/a", contents: bytes, fileMode: "0755" },
    ],
    [
      "managed atomicWrite without mode",
      () => adapter.fs.atomicWrite("~/a", bytes),
      "fs_atomic_write",
      { targetPath: "~/a", contents: bytes, fileMode: null },
    ],
    ["managed ensureDir", () => adapter.fs.ensureDir("~/d"), "fs_ensure_dir", { dirPath: "~/d" }],
    ["managed exists", () => adapter.fs.exists("~/a"), "fs_exists", { path: "~/a" }],
    ["managed isWritable", () => adapter.fs.isWritable("~/d"), "fs_is_writable", { dirPath: "~/d" }],
    ["managed readText", () => adapter.fs.readText("~/a"), "fs_read_text", { path: "~/a" }],
    ["managed remove", () => adapter.fs.remove("~/a"), "fs_remove", { path: "~/a" }],
    ["managed sha256", () => adapter.fs.sha256("~/a"), "fs_sha256", { path: "~/a" }],
    [
      "managed files status",
      () => adapter.fs.bulk!.status(["~/a", "~/b"], true),
      "managed_files_status",
      { paths: ["~/a", "~/b"], hash: true },
    ],
    [
      "managed files commit",
      () => adapter.fs.bulk!.commit("batch-1", ["0755", null]),
      "managed_files_commit",
      { batchId: "batch-1", fileModes: ["0755", null] },
    ],
    ["managed files cancel", () => adapter.fs.bulk!.cancel("batch-1"), "managed_files_cancel", { batchId: "batch-1" }],
    [
      "project atomicWrite",
      () => project.atomicWrite("~/VornixProjects/p/a", bytes, null),
      "project_fs_atomic_write",
      { projectsRoot: ROOT, targetPath: "~/VornixProjects/p/a", contents: bytes, fileMode: null },
    ],
    [
      "project atomicWriteIfSha256",
      () => project.atomicWriteIfSha256("~/VornixProjects/p/a", bytes, null),
      "project_fs_atomic_write_if_sha256",
      { projectsRoot: ROOT, targetPath: "~/VornixProjects/p/a", contents: bytes, expectedSha256: null },
    ],
    [
      "project ensureDir",
      () => project.ensureDir("~/VornixProjects/p"),
      "project_fs_ensure_dir",
      { projectsRoot: ROOT, dirPath: "~/VornixProjects/p" },
    ],
    [
      "project exists",
      () => project.exists("~/VornixProjects/p"),
      "project_fs_exists",
      { projectsRoot: ROOT, path: "~/VornixProjects/p" },
    ],
    [
      "project isWritable",
      () => project.isWritable("~/VornixProjects/p"),
      "project_fs_is_writable",
      { projectsRoot: ROOT, dirPath: "~/VornixProjects/p" },
    ],
    [
      "project readText",
      () => project.readText("~/VornixProjects/p/a"),
      "project_fs_read_text",
      { projectsRoot: ROOT, path: "~/VornixProjects/p/a" },
    ],
    [
      "project sha256",
      () => project.sha256("~/VornixProjects/p/a"),
      "project_fs_sha256",
      { projectsRoot: ROOT, path: "~/VornixProjects/p/a" },
    ],
    [
      "resolve a projects root",
      () => host.resolveProjectsRoot(ROOT),
      "project_fs_resolve_root",
      { projectsRoot: ROOT },
    ],
    ["version list", () => adapter.versions.list(), "version_store_list", undefined],
    ["version get", () => adapter.versions.get("wf"), "version_store_get", { workflowSlug: "wf" }],
    ["version put", () => adapter.versions.put(version), "version_store_put", { record: version }],
    ["version remove", () => adapter.versions.remove("wf"), "version_store_remove", { workflowSlug: "wf" }],
    [
      "instance list",
      () => adapter.projectInstances.list("org"),
      "project_instance_store_list",
      { organizationId: "org" },
    ],
    [
      "instance get",
      () => adapter.projectInstances.get("org", "id"),
      "project_instance_store_get",
      { organizationId: "org", id: "id" },
    ],
    [
      "instance claimLegacy",
      () => adapter.projectInstances.claimLegacy("org", "wf", "~/p"),
      "project_instance_store_claim_legacy",
      { organizationId: "org", workflowSlug: "wf", projectRoot: "~/p" },
    ],
    ["instance put", () => adapter.projectInstances.put(record), "project_instance_store_put", { record }],
    [
      "instance remove",
      () => adapter.projectInstances.remove("org", "id"),
      "project_instance_store_remove",
      { organizationId: "org", id: "id" },
    ],
    [
      "legacy root migration",
      () => host.migrateLegacyDefaultRoot("~/Vornix Projects"),
      "project_instance_store_migrate_legacy_default_root",
      { currentProjectsRoot: "~/Vornix Projects" },
    ],
    ["openPath", () => adapter.system.openPath("~/x"), "system_open_path", { path: "~/x" }],
    ["openCodex", () => adapter.system.openCodex("/p", "go"), "system_open_codex", { projectRoot: "/p", prompt: "go" }],
    [
      "inspectToolboxPath",
      () => adapter.system.inspectToolboxPath("~/.vornix/toolbox"),
      "system_toolbox_path_status",
      { toolboxPath: "~/.vornix/toolbox" },
    ],
    [
      "project openPath",
      () => adapter.projectSystem(ROOT).openPath("~/VornixProjects/p"),
      "project_system_open_path",
      { projectsRoot: ROOT, path: "~/VornixProjects/p" },
    ],
    [
      "project openCodex",
      () => adapter.projectSystem(ROOT).openCodex("~/VornixProjects/p", "go"),
      "project_system_open_codex",
      { projectsRoot: ROOT, projectRoot: "~/VornixProjects/p", prompt: "go" },
    ],
    [
      "status bar",
      () => host.setSyncState("Synced", true),
      "status_bar_set_sync_state",
      { label: "Synced", syncEnabled: true },
    ],
    ["launch at login status", () => host.launchAtLoginStatus(), "launch_at_login_status", undefined],
    ["launch at login set", () => host.setLaunchAtLogin(false), "launch_at_login_set", { enabled: false }],
    ["managed migration run", () => host.runManagedMigration(request), "managed_migration_run", { request }],
  ];
  it.each(cases)("%s", async (_name, call, command, args) => {
    calls.length = 0;
    await call();
    expect(calls).toEqual([{ command, args }]);
    for (const value of Object.values(args ?? {})) {
      // Bytes reach the bridge as a byte view, so it takes the raw-body path.
      if (value === bytes) expect(calls[0]?.args?.contents).toBeInstanceOf(Uint8Array);
    }
  });
});

describe("native bulk fetch", () => {
  const raise = (payload: unknown) =>
    window.dispatchEvent(
      new CustomEvent(HOST_EVENT_NAME, { detail: { event: MANAGED_FILES_PROGRESS_EVENT, payload } }),
    );

  it("sends the files and passes on the progress of its own batch only, until it ends", async () => {
    const calls: Call[] = [];
    const answer = { status: "verified", files: 1 };
    const invoke = async <T>(command: string, args?: CommandArgs): Promise<T> => {
      calls.push({ command, args });
      raise({ batchId: "batch-1", bytesReceived: 10 });
      raise({ batchId: "batch-2", bytesReceived: 99 });
      raise({ batchId: "batch-1", bytesReceived: "20" });
      raise({ batchId: "batch-1", bytesReceived: 30 });
      return answer as T;
    };
    const file = { url: "https://cdn.example/a", sha256: "A".repeat(64), sizeBytes: 30, targetPath: "~/a" };
    const received: number[] = [];
    const bulk = createNativeAdapter(invoke, listen).fs.bulk!;
    expect(
      await bulk.fetch("batch-1", [{ ...file, extra: true } as typeof file], (bytes) => received.push(bytes)),
    ).toBe(answer);
    raise({ batchId: "batch-1", bytesReceived: 40 });
    expect(calls).toEqual([{ command: "managed_files_fetch", args: { batchId: "batch-1", files: [file] } }]);
    expect(received).toEqual([10, 30]);
  });

  it("answers a path the host could not hash with the error its single hash would have thrown", async () => {
    const invoke = async <T>(): Promise<T> =>
      [
        { exists: true, sha256: "ab", error: null },
        { exists: true, sha256: null, error: "FILE_UNREADABLE: Permission denied (os error 13)" },
      ] as T;
    const [fine, unreadable] = await createNativeAdapter(invoke, listen).fs.bulk!.status(["~/a", "~/b"], true);
    expect(fine).toEqual({ exists: true, sha256: "ab" });
    expect(unreadable?.failure).toMatchObject({
      name: "HostError",
      code: "FILE_UNREADABLE",
      message: "FILE_UNREADABLE: Permission denied (os error 13)",
    });
  });

  it.each([
    ["File exists (os error 17)", null],
    ["FILE_PRECONDITION_FAILED: Permission denied (os error 13)", "FILE_PRECONDITION_FAILED"],
  ])("reads the code of a failed write %j as the single write's error has it", async (message, code) => {
    const failure = { status: "failed", index: 1, stage: "write", message, code: null };
    const invoke = async <T>(): Promise<T> => failure as T;
    const answer = await createNativeAdapter(invoke, listen).fs.bulk!.commit("batch-1", [null, null]);
    expect(answer).toEqual({ ...failure, code });
  });

  it("is there only while the native backend is the effective one", () => {
    const { backend, state } = routerHarness({ backend: "native", inHost: true });
    expect(backend.fs.bulk).toBeDefined();
    for (const other of ["browser", "gateway"] as const) {
      state.backend = other;
      expect(backend.fs.bulk).toBeUndefined();
    }
  });
});

// ---------------------------------------------------------------------------

function routerHarness(initial: { backend?: EffectiveBackend; inHost?: boolean } = {}) {
  const { calls, invoke } = recordingInvoke();
  const demo = createDemoBackend({ storage: memoryStorage(), navigate: () => {} });
  const state = {
    backend: initial.backend ?? "browser",
    inHost: initial.inHost ?? false,
    settings: { gatewayUrl: "", gatewayPairingToken: "", projectsPath: ROOT },
  };
  const deps: LocalBackendDependencies = {
    settings: { getState: () => state.settings },
    effectiveBackend: () => state.backend,
    isHost: () => state.inHost,
    invoke,
    listen,
    demo: () => demo,
  };
  return { backend: createLocalBackend(deps), calls, demo, state };
}

describe("routing by the effective backend at call time", () => {
  it("sends the next call to the backend chosen in between", async () => {
    const { backend, calls, demo, state } = routerHarness({ backend: "native" });
    await backend.fs.exists("~/a");
    expect(calls.map((call) => call.command)).toEqual(["fs_exists"]);
    state.backend = "browser";
    await backend.fs.atomicWrite("~/a", bytes);
    expect(demo.files.paths()).toEqual(["~/a"]);
    expect(await backend.fs.exists("~/a")).toBe(true);
    state.backend = "gateway";
    await expect(backend.fs.exists("~/a")).rejects.toThrow("Gateway pairing token is not configured.");
    expect(calls).toHaveLength(1);
  });

  it("routes the version store, instance store and system actions the same way", async () => {
    const { backend, calls, state } = routerHarness({ backend: "browser" });
    await backend.versions.put(version);
    expect(await backend.versions.list()).toEqual([version]);
    state.backend = "native";
    await backend.versions.list();
    await backend.projectInstances.list("org");
    await backend.system.inspectToolboxPath("~/t");
    expect(calls.map((call) => call.command)).toEqual([
      "version_store_list",
      "project_instance_store_list",
      "system_toolbox_path_status",
    ]);
  });

  it("keeps a project file system on the backend it was created for", async () => {
    const { backend, calls, demo, state } = routerHarness({ backend: "browser" });
    const files = backend.projectFs(ROOT);
    expect(files.backend).toBe("browser");
    state.backend = "native";
    await files.atomicWrite("~/VornixProjects/p/a.md", bytes);
    expect(calls).toHaveLength(0);
    expect(demo.files.paths()).toEqual(["~/VornixProjects/p/a.md"]);
    await backend.projectFs(ROOT).exists("~/VornixProjects/p/a.md");
    expect(calls.map((call) => call.command)).toEqual(["project_fs_exists"]);
  });
});

describe("project file system containment", () => {
  const outside = "~/Documents/secret.md";
  const operations: [
    string,
    (files: ReturnType<ReturnType<typeof routerHarness>["backend"]["projectFs"]>) => Promise<unknown>,
  ][] = [
    ["atomicWrite", (files) => files.atomicWrite(outside, bytes)],
    ["atomicWriteIfSha256", (files) => files.atomicWriteIfSha256(outside, bytes, null)],
    ["ensureDir", (files) => files.ensureDir(outside)],
    ["exists", (files) => files.exists(outside)],
    ["readText", (files) => files.readText(outside)],
    ["sha256", (files) => files.sha256(outside)],
    ["remove", (files) => files.remove(outside)],
  ];
  it.each(operations)("%s outside the root fails before the backend", async (_name, call) => {
    const { backend, calls } = routerHarness({ backend: "native" });
    const error = await call(backend.projectFs(ROOT)).then(
      () => undefined,
      (reason: unknown) => reason,
    );
    expect(error).toBeInstanceOf(ProjectInitializationError);
    expect(error).toMatchObject({ code: "PROJECT_PATH_OUTSIDE_ROOT" });
    expect(calls).toHaveLength(0);
  });

  it("answers isWritable false outside the root without asking the backend", async () => {
    const { backend, calls } = routerHarness({ backend: "native" });
    const files = backend.projectFs(ROOT);
    expect(await files.isWritable(outside)).toBe(false);
    expect(await files.isWritable("~/VornixProjects/../.ssh")).toBe(false);
    expect(calls).toHaveLength(0);
  });

  it("passes the expected digest of a conditional write in lower case", async () => {
    const { backend, calls } = routerHarness({ backend: "native" });
    await backend.projectFs(ROOT).atomicWriteIfSha256("~/VornixProjects/p/a.md", bytes, "AB".repeat(32));
    expect(calls[0]?.args?.expectedSha256).toBe("ab".repeat(32));
  });

  it("refuses every removal inside the root too", async () => {
    const { backend, calls } = routerHarness({ backend: "native" });
    await expect(backend.projectFs(ROOT).remove("~/VornixProjects/p/a.md")).rejects.toThrow(
      PROJECT_REMOVE_REFUSED_MESSAGE,
    );
    expect(calls).toHaveLength(0);
  });

  it("checks the path or project root of the project system actions", async () => {
    const { backend, calls } = routerHarness({ backend: "native" });
    const actions = backend.projectSystem(ROOT);
    await expect(actions.openPath("~/Documents")).rejects.toMatchObject({ code: "PROJECT_PATH_OUTSIDE_ROOT" });
    await expect(actions.openPath("~/VornixProjects/p/.git")).rejects.toMatchObject({ code: "SENSITIVE_PROJECT_PATH" });
    await expect(actions.openCodex("/tmp/p", "go")).rejects.toMatchObject({ code: "PROJECT_PATH_OUTSIDE_ROOT" });
    await actions.openCodex("~/VornixProjects/p", "go");
    expect(calls.map((call) => call.command)).toEqual(["project_system_open_codex"]);
  });
});

describe("host-only and migration operations", () => {
  it("do nothing outside the host and answer launch at login as unsupported", async () => {
    const { backend, calls } = routerHarness({ backend: "native", inHost: false });
    await backend.host.setSyncState("Synced", true);
    expect(await backend.host.launchAtLoginStatus()).toEqual({ supported: false, enabled: false, needsRepair: false });
    expect(await backend.host.setLaunchAtLogin(true)).toEqual({ supported: false, enabled: false, needsRepair: false });
    let fired = 0;
    const stop = backend.host.onSyncNow(() => (fired += 1));
    window.dispatchEvent(new CustomEvent(HOST_EVENT_NAME, { detail: { event: "vornix://sync-now", payload: null } }));
    stop();
    expect(fired).toBe(0);
    expect(calls).toHaveLength(0);
  });

  it("inside the host use the host commands and the sync-now event until unsubscribed", async () => {
    const { backend, calls } = routerHarness({ backend: "gateway", inHost: true });
    await backend.host.setSyncState("Syncing", false);
    await backend.host.launchAtLoginStatus();
    expect(calls.map((call) => call.command)).toEqual(["status_bar_set_sync_state", "launch_at_login_status"]);
    let fired = 0;
    const stop = backend.host.onSyncNow(() => (fired += 1));
    const raise = () =>
      window.dispatchEvent(new CustomEvent(HOST_EVENT_NAME, { detail: { event: "vornix://sync-now", payload: null } }));
    raise();
    stop();
    raise();
    expect(fired).toBe(1);
  });

  const migration: [string, { backend: EffectiveBackend; inHost: boolean }, boolean][] = [
    ["inside the host with the native backend", { backend: "native", inHost: true }, true],
    ["inside the host with the Gateway", { backend: "gateway", inHost: true }, false],
    ["outside the host with the native choice", { backend: "native", inHost: false }, false],
    ["in the demo", { backend: "browser", inHost: false }, false],
  ];
  it.each(migration)("managed migration %s: supported %s", async (_name, setup, supported) => {
    const { backend, calls, state } = routerHarness(setup);
    expect(backend.migration.supported()).toBe(supported);
    const run = backend.migration.run(request);
    const append = backend.migration.appendCustomerBlock(
      "~/VornixProjects/p",
      "customer/configuration.md",
      "a".repeat(64),
      "x",
    );
    if (supported) {
      await Promise.all([run, append]);
      expect(calls).toEqual([
        { command: "managed_migration_run", args: { request } },
        {
          command: "managed_migration_append_customer_block",
          args: {
            projectsRoot: state.settings.projectsPath,
            projectRoot: "~/VornixProjects/p",
            destination: "customer/configuration.md",
            migrationId: "a".repeat(64),
            content: "x",
          },
        },
      ]);
    } else {
      await expect(run).rejects.toThrow(MIGRATION_NEEDS_NATIVE_MESSAGE);
      await expect(append).rejects.toThrow(MIGRATION_NEEDS_NATIVE_MESSAGE);
      expect(calls).toHaveLength(0);
    }
  });
});

describe("copyText", () => {
  it("uses the system clipboard when the web view offers it", async () => {
    const copied: string[] = [];
    await copyText("hello", { clipboard: { writeText: async (text) => void copied.push(text) }, document });
    expect(copied).toEqual(["hello"]);
  });

  it("falls back to the copy command through a hidden read-only field", async () => {
    let selected = "";
    const original = document.execCommand;
    document.execCommand = ((command: string) => {
      const field = document.querySelector("textarea");
      selected = command === "copy" && field?.readOnly === true ? field.value : "";
      return command === "copy";
    }) as typeof document.execCommand;
    try {
      await copyText("fallback", { clipboard: { writeText: () => Promise.reject(new Error("denied")) }, document });
    } finally {
      document.execCommand = original;
    }
    expect(selected).toBe("fallback");
    expect(document.querySelector("textarea")).toBeNull();
  });

  it("fails with its message when the copy command reports failure", async () => {
    const original = document.execCommand;
    document.execCommand = (() => false) as typeof document.execCommand;
    try {
      await expect(copyText("x", { clipboard: undefined, document })).rejects.toThrow(COPY_FAILED_MESSAGE);
    } finally {
      document.execCommand = original;
    }
  });
});
