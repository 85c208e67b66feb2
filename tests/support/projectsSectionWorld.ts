// Test support for the projects section: the demo hub's release for the
// content workflow, and section services over real parts (a settings store,
// the demo backend's project records behind a real ProjectInstanceStore, the
// Gateway's stand-by preview file system) with a scripted initialization run.

import { currentManifest } from "./projectInit";
import { createSyncHarness, MemoryStorage } from "./syncHarness";
import { createDemoBackend, PROJECT_INSTANCES_KEY } from "../../ui/demo/demoBackend";
import { createDemoHub } from "../../ui/demo/demoHub";
import { memoryStorage } from "../../ui/lib/storage";
import { createTranslator } from "../../ui/i18n/translator";
import { gatewayPreviewFileSystem } from "../../ui/projects/gatewayPreview";
import type { InitializationResult, WrittenProjectFile } from "../../ui/projects/initialization";
import type { ProjectInstanceRecord } from "../../ui/local/types";
import { checkedProjectInstances, projectRecordId } from "../../ui/projects/records";
import { createProjectInstanceStore, type ProjectInstanceStore } from "../../ui/projects/projectInstanceStore";
import type { InitializationPlan, PlannedFile } from "../../ui/projects/projectPaths";
import type { ReleaseManifest, ReleaseWorkflow } from "../../ui/release/manifest";
import { createLocalSecureStorage } from "../../ui/settings/secureStorage";
import { createSettingsStore, type SettingsStore } from "../../ui/settings/settingsStore";
import { effectiveBackend } from "../../ui/local/effectiveBackend";
import type {
  InitializationRequestParts,
  ProjectsServices,
  SectionInputs,
} from "../../ui/features/workflows/projectsModel";

export const HOME = "/home/avery";
export const ROOT = `${HOME}/VornixProjects`;
export const GATEWAY_ROOT = "/srv/gateway/VornixProjects";
export const SLUG = "content-workflow";
export const t = createTranslator("en");

/** Lets every pending promise chain run to its end (no timers involved). */
export async function settle(): Promise<void> {
  for (let round = 0; round < 3; round += 1) await new Promise((resolve) => setImmediate(resolve));
}

export interface DemoRelease {
  manifest: ReleaseManifest;
  content: ReleaseWorkflow;
  organizationId: string;
}

/** The manifest the demo hub delivers to its signed-in demo device. */
export async function demoRelease(): Promise<DemoRelease> {
  const hub = createDemoHub({ storage: memoryStorage() });
  const backend = createDemoBackend({ storage: memoryStorage() });
  const harness = await createSyncHarness({
    baseUrl: "http://hub.test/api/v1",
    handle: (request) => hub.handle(request),
    fileSystem: backend.fs,
    versionStore: backend.versions,
  });
  await harness.signIn();
  const manifest = await currentManifest(harness);
  return {
    manifest,
    content: manifest.workflows.find((workflow) => workflow.slug === SLUG)!,
    organizationId: manifest.organization.id,
  };
}

/** The content workflow with changes to its initialization contract. */
export function contentWith(
  release: DemoRelease,
  change: Partial<NonNullable<ReleaseWorkflow["initialization"]>>,
): ReleaseWorkflow {
  return { ...release.content, initialization: { ...release.content.initialization!, ...change } };
}

/** A record of the content workflow at a folder; a null organization makes it a legacy record. */
export function recordAt(
  release: DemoRelease,
  folder: string,
  organization: string | null = release.organizationId,
): ProjectInstanceRecord {
  return {
    id: organization === null ? `legacy:${folder}` : projectRecordId(organization, SLUG, folder),
    organizationId: organization,
    workflowSlug: SLUG,
    workflowVersion: release.content.version,
    releaseId: release.content.release_id ?? null,
    projectRoot: folder,
    variables: {},
    directories: [folder],
    files: [],
    initializedAt: "2026-05-01T00:00:00.000Z",
    updatedAt: "2026-05-01T00:00:00.000Z",
  };
}

export type Run = (parts: InitializationRequestParts, folder: string) => Promise<InitializationResult>;

/** Written files; the first one's write kept a copy at `recoveredPath` when it is given. */
const files = (count: number, recoveredPath?: string): WrittenProjectFile[] =>
  Array.from(
    { length: count },
    (_, index) =>
      ({
        write: { targetPath: "", sizeBytes: 0, ...(index === 0 && recoveredPath !== undefined && { recoveredPath }) },
      }) as WrittenProjectFile,
  );

/** A run that stores its record through the form's `persist` and reports the evidence as given. */
export function succeeded(
  release: DemoRelease,
  evidence: boolean,
  written = 7,
  skipped = 0,
  recoveredPath?: string,
): Run {
  return async (parts, folder) => {
    const record = recordAt(release, folder);
    await parts.persist(record, () => undefined);
    return {
      status: "succeeded",
      plan: {} as InitializationPlan,
      createdDirectories: [],
      writtenFiles: files(written, recoveredPath),
      skippedFiles: files(skipped) as PlannedFile[],
      record,
      reporting: {
        enabled: true,
        status: evidence ? "succeeded" : "failed",
        errorCode: null,
        errorMessage: null,
        cloudRunStatus: evidence ? "succeeded" : "failed",
        evidenceValid: evidence,
      },
    };
  };
}

export interface SectionOptions {
  backendMode?: "auto" | "gateway";
  /** Records kept by the demo backend at the start (legacy ones included). */
  stored?: ProjectInstanceRecord[];
  /** Paths the preview's file system reports as present. */
  existing?: string[];
  run?: Run;
  wrapRecords?: (store: ProjectInstanceStore) => ProjectInstanceStore;
}

export interface SectionWorld {
  services: ProjectsServices;
  settings: SettingsStore;
  records: ProjectInstanceStore;
  runs: { parts: InitializationRequestParts; root: string; folder: string; variables: Record<string, string> }[];
  replaced: ReleaseManifest[];
  signedIn: { organization: string | null };
  /** The section's inputs for a manifest workflow of the content workflow. */
  inputs(manifestWorkflow?: ReleaseWorkflow | null): SectionInputs;
}

/** Section services on the native backend ("~" is HOME) or the Gateway (GATEWAY_ROOT). */
export async function sectionWorld(release: DemoRelease, options: SectionOptions = {}): Promise<SectionWorld> {
  const storage = new MemoryStorage();
  storage.setItem("vornix.settings", JSON.stringify({ localBackendMode: options.backendMode ?? "auto" }));
  const settings = createSettingsStore({ storage, secureStorage: createLocalSecureStorage(storage) });
  await settings.ready();
  const demoStorage = memoryStorage();
  demoStorage.setItem(PROJECT_INSTANCES_KEY, JSON.stringify(options.stored ?? []));
  const demo = createDemoBackend({ storage: demoStorage });
  const store = createProjectInstanceStore(
    checkedProjectInstances(() => ({ backend: "browser", store: demo.projectInstances })),
  );
  await store.load(release.organizationId);
  const existing = new Set(options.existing ?? []);
  let generation = 0;
  const world: SectionWorld = {
    settings,
    records: store,
    runs: [],
    replaced: [],
    signedIn: { organization: release.organizationId },
    services: {
      settings,
      backend: () => effectiveBackend(settings, { isHost: () => true, demo: false }),
      signedInOrganization: () => world.signedIn.organization,
      projectsRoot: {
        applyPolicy: async () => null,
        resolve: async (backend, path) => (backend === "gateway" ? GATEWAY_ROOT : path.replace(/^~(?=\/|$)/, HOME)),
        homeFolder: async (backend) => (backend === "native" ? HOME : null),
      },
      rootGeneration: { current: () => generation, advance: () => ++generation },
      planningFileSystem: (_root, backend) =>
        backend === "gateway" ? gatewayPreviewFileSystem() : { exists: async (path) => existing.has(path) },
      records: options.wrapRecords?.(store) ?? store,
      initialize: async (parts, root, folder, variables) => {
        world.runs.push({ parts, root, folder, variables });
        return (options.run ?? succeeded(release, true))(parts, folder);
      },
    },
    inputs: (manifestWorkflow: ReleaseWorkflow | null = release.content) => ({
      workflow: { id: release.content.id, slug: SLUG, name: release.content.name, enabled: true },
      organization: { id: release.organizationId, name: "Acme Ltd" },
      device: { id: "device-1", platform: "macos" },
      manifest: release.manifest,
      manifestWorkflow,
      replaceManifest: (refreshed) => world.replaced.push(refreshed),
      t,
    }),
  };
  return world;
}
