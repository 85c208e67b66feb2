// The demo local backend ("browser"): answers every local operation inside the
// page. Files live in memory and are gone after a reload; version records and
// project instance records live in local storage; system actions either say
// they need the desktop app or do what a plain page can (following the Codex
// link). Writes to the in-memory files go through one queue, so each commit
// sees the one before it, and a failed write does not hold up the next.

import { HostError } from "../host/hostError";
import { SerialQueue } from "../lib/async";
import { digest } from "../lib/digest";
import { pageStorage, readStoredJson, writeStoredJson, type KeyValueStorage } from "../lib/storage";
import type {
  BackendSystemActions,
  LocalBackendAdapter,
  ManagedFileSystem,
  ProjectFileOperations,
  ProjectInstanceBackendStore,
  ProjectInstanceRecord,
  ToolboxPathStatus,
  VersionRecord,
  VersionStore,
  WriteResult,
} from "../local/types";
import {
  ORGANIZATION_REQUIRED_MESSAGE,
  claimLegacy,
  insertOrReplace,
  isValidProjectRecord,
  organizationOf,
  sortNewestFirst,
} from "../projects/records";

export const VERSIONS_KEY = "vornix.versions";
export const PROJECT_INSTANCES_KEY = "vornix.project_instances";
export const OPEN_PATH_UNAVAILABLE_MESSAGE = "Opening local folders is available in the desktop app.";
export const CODEX_PATH_MESSAGE = "Codex requires an absolute local project path.";
export const TOOLBOX_INSPECTION_MESSAGE = "Full PATH inspection is available in the desktop app.";

export interface DemoBackendOptions {
  /** Where records persist; the page's localStorage (or memory) by default. */
  storage?: KeyValueStorage;
  /** Follows a link in the page; by default the page itself navigates to it. */
  navigate?: (url: string) => void;
}

/** The in-memory files behind both file systems. */
export interface DemoFileStore extends ProjectFileOperations, ManagedFileSystem {
  /** File mode given at the last write, if any. */
  modeOf(path: string): string | null;
  /** Paths of every stored file, in write order. */
  paths(): string[];
}

export interface DemoBackend extends LocalBackendAdapter {
  readonly kind: "browser";
  readonly files: DemoFileStore;
}

/** The directory of a path: the text before its last separator, unless that is the first character. */
function parentDirectory(path: string): string | undefined {
  const index = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return index > 0 ? path.slice(0, index) : undefined;
}

function createFileStore(): DemoFileStore {
  const contents = new Map<string, Uint8Array>();
  const modes = new Map<string, string>();
  const directories = new Set<string>();
  const commits = new SerialQueue();

  function store(targetPath: string, bytes: Uint8Array, fileMode: string | null | undefined): WriteResult {
    const parent = parentDirectory(targetPath);
    if (parent !== undefined) directories.add(parent);
    contents.set(targetPath, bytes.slice());
    if (fileMode === undefined || fileMode === null) modes.delete(targetPath);
    else modes.set(targetPath, fileMode);
    return { targetPath, sizeBytes: bytes.length };
  }

  async function digestOf(path: string): Promise<string | null> {
    const bytes = contents.get(path);
    return bytes === undefined ? null : digest(bytes);
  }

  return {
    atomicWrite: (targetPath, bytes, fileMode) => commits.run(() => store(targetPath, bytes, fileMode)),
    atomicWriteIfSha256: (targetPath, bytes, expectedSha256) =>
      commits.run(async () => {
        const current = await digestOf(targetPath);
        const unchanged =
          expectedSha256 === null ? current === null : current !== null && current === expectedSha256.toLowerCase();
        if (!unchanged) {
          throw new HostError(
            `FILE_PRECONDITION_FAILED: ${targetPath} changed before the managed update could be committed.`,
          );
        }
        return store(targetPath, bytes, null);
      }),
    ensureDir: (dirPath) =>
      commits.run(() => {
        directories.add(dirPath);
      }),
    exists: async (path) => contents.has(path) || directories.has(path),
    isWritable: async () => true,
    readText: async (path) => {
      const bytes = contents.get(path);
      return bytes === undefined ? null : new TextDecoder().decode(bytes);
    },
    remove: (path) =>
      commits.run(() => {
        contents.delete(path);
        modes.delete(path);
      }),
    sha256: digestOf,
    modeOf: (path) => modes.get(path) ?? null,
    paths: () => [...contents.keys()],
  };
}

function isVersionRecord(value: unknown): value is VersionRecord {
  return (
    typeof value === "object" &&
    value !== null &&
    !Array.isArray(value) &&
    typeof (value as VersionRecord).workflowSlug === "string"
  );
}

function createVersionStore(storage: KeyValueStorage): VersionStore {
  const read = (): VersionRecord[] => {
    const stored = readStoredJson(storage, VERSIONS_KEY);
    return Array.isArray(stored) ? stored.filter(isVersionRecord) : [];
  };
  const save = (records: VersionRecord[]): void => writeStoredJson(storage, VERSIONS_KEY, records);
  return {
    list: async () => read(),
    get: async (workflowSlug) => read().find((record) => record.workflowSlug === workflowSlug) ?? null,
    put: async (record) => {
      save([...read().filter((existing) => existing.workflowSlug !== record.workflowSlug), record]);
    },
    remove: async (workflowSlug) => {
      save(read().filter((existing) => existing.workflowSlug !== workflowSlug));
    },
  };
}

function createDemoProjectInstanceStore(storage: KeyValueStorage): ProjectInstanceBackendStore {
  const read = (): ProjectInstanceRecord[] => {
    const stored = readStoredJson(storage, PROJECT_INSTANCES_KEY);
    return Array.isArray(stored) ? stored.filter(isValidProjectRecord) : [];
  };
  const save = (records: ProjectInstanceRecord[]): void =>
    writeStoredJson(storage, PROJECT_INSTANCES_KEY, sortNewestFirst(records));
  return {
    list: async (organizationId) => read().filter((record) => organizationOf(record) === organizationId),
    get: async (organizationId, id) =>
      read().find((record) => organizationOf(record) === organizationId && record.id === id) ?? null,
    claimLegacy: async (organizationId, workflowSlug, projectRoot) => {
      const outcome = claimLegacy(read(), organizationId, workflowSlug, projectRoot);
      save(outcome.records);
      return outcome.claimed;
    },
    put: async (record) => {
      const organizationId: unknown = record.organizationId;
      if (typeof organizationId !== "string" || organizationId === "" || organizationId !== organizationId.trim()) {
        throw new Error(ORGANIZATION_REQUIRED_MESSAGE);
      }
      save(insertOrReplace(read(), record));
    },
    remove: async (organizationId, id) => {
      save(read().filter((record) => !(organizationOf(record) === organizationId && record.id === id)));
    },
  };
}

/** An absolute local path: "/…", "\\…" or a drive letter with ":" and a separator. */
function isAbsoluteLocalPath(path: string): boolean {
  return /^(\/|\\\\|[A-Za-z]:[/\\])/.test(path);
}

/** The Codex link that opens a new session in a project folder with a prompt. */
export function codexLink(projectRoot: string, prompt: string): string {
  const root = projectRoot.trim();
  if (!isAbsoluteLocalPath(root)) throw new Error(CODEX_PATH_MESSAGE);
  return `codex://new?path=${encodeURIComponent(root)}&prompt=${encodeURIComponent(prompt)}`;
}

function createSystemActions(navigate: (url: string) => void): BackendSystemActions {
  return {
    openPath: async () => {
      throw new Error(OPEN_PATH_UNAVAILABLE_MESSAGE);
    },
    openCodex: async (projectRoot, prompt) => {
      navigate(codexLink(projectRoot, prompt));
    },
    inspectToolboxPath: async (toolboxPath): Promise<ToolboxPathStatus> => {
      const trimmed = toolboxPath.trim();
      const stripped = trimmed.replace(/[/\\]+$/, "");
      return {
        status: "unknown",
        toolboxDir: toolboxPath,
        binDir: `${stripped === "" ? trimmed : stripped}/bin`,
        exportCommand: null,
        message: TOOLBOX_INSPECTION_MESSAGE,
      };
    },
  };
}

function navigatePage(url: string): void {
  window.location.assign(url);
}

export function createDemoBackend(options: DemoBackendOptions = {}): DemoBackend {
  const storage = options.storage ?? pageStorage();
  const files = createFileStore();
  const system = createSystemActions(options.navigate ?? navigatePage);
  return {
    kind: "browser",
    files,
    fs: files,
    // One in-memory store serves every projects root; containment is checked before any call arrives.
    projectFs: () => files,
    versions: createVersionStore(storage),
    projectInstances: createDemoProjectInstanceStore(storage),
    system,
    projectSystem: () => ({ openPath: system.openPath, openCodex: system.openCodex }),
  };
}
