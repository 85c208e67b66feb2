// The projects section's model: resolves the projects root for the shown
// workflow's scope, keeps the form (project name, folder, variables), builds
// the preview plan, and runs "Initialize project" and "Recover project".
//
// Every root resolution advances the shared root-resolution generation: an
// initialization under way then stops at its next scope test, and a pending
// recovery confirmation is dropped. Variables whose names look secret never
// reach a message, an error line or the preview (`maskSecretValues`).

import type { Translate } from "../../i18n/translator";
import type { ProjectConsoleServices } from "./consoleModel";
import { recoveredCopies, withRecovered } from "./consoleRules";
import type { InitializationResult } from "../../projects/initialization";
import { evidenceSucceeded, INITIALIZATION_SCOPE_CHANGED, NOT_REGISTERED_MESSAGE } from "../../sync/initializationRun";
import { ProjectManifestRefreshError } from "../../projects/manifestGuard";
import { recoverProject, recoveryFolder } from "../../projects/recovery";
import { defaultProjectName, initialValues, maskSecretValues } from "../../projects/variables";
import { errorDisplayText } from "../../lib/errors";
import type { HubWorkflowDetail } from "../../hub/records";
import type { ProjectInstanceRecord } from "../../local/types";
import type { MutationCheck, ProjectInstanceState, ProjectInstanceStore } from "../../projects/projectInstanceStore";
import { planInitialization, type InitializationPlan, type PlanningFileSystem } from "../../projects/projectPaths";
import { UNRESOLVED_ROOT_MESSAGE, type CurrencyTest, type OrganizationWithPolicy } from "../../projects/projectsRoot";
import type { ReleaseManifest, ReleaseWorkflow } from "../../release/manifest";
import type { EffectiveBackend } from "../../local/effectiveBackend";
import type { SettingsStore } from "../../settings/settingsStore";
import type { Tone } from "../../lib/tone";
import { createLatest, createModelState, type ModelStore } from "../../lib/modelState";
import type { PageDevice } from "./pageModel";
import {
  followSelection,
  OUTSIDE_ROOT_MESSAGE,
  PREVIEW_FAILED_MESSAGE,
  policyOf,
  rootScopeKey,
  sectionView,
  variableLabel,
  workflowRecords,
  type RootResolution,
  type SectionFacts,
  type SectionMode,
  type SectionView,
} from "./projectsRules";

export const RECOVERY_SCOPE_CHANGED_MESSAGE =
  "Authentication, organization, or local backend changed while the project was recovering.";
export const MISSING_VARIABLES_MESSAGE = "Missing required variables: {{variables}}";
export const ROOT_NOT_READY_MESSAGE = "Wait for the device projects root to finish resolving.";

// ---------------------------------------------------------------------------
// What the section reads and calls

export interface ProjectsRootService {
  /** Applies the organization's projects-root policy (the projects root selection's queue). */
  applyPolicy(organization: OrganizationWithPolicy, isCurrent: CurrencyTest): Promise<unknown>;
  /** The root on a backend: the Gateway's own, the host's resolution of the setting, or the setting itself. */
  resolve(backend: EffectiveBackend, projectsPath: string): Promise<string>;
  /** The home folder as the backend resolves it, when it has one; paths below it are shown with "~". */
  homeFolder(backend: EffectiveBackend): Promise<string | null>;
}

/** The parts of an initialization run that come from the form. */
export interface InitializationRequestParts {
  reviewed: { manifest: ReleaseManifest; workflow: ReleaseWorkflow };
  replaceManifest: (manifest: ReleaseManifest) => void;
  /** The record kept under an id, so files skipped by a second initialization keep their entries. */
  existingRecord: (recordId: string) => ProjectInstanceRecord | null;
  persist: (record: ProjectInstanceRecord, check: MutationCheck) => Promise<unknown>;
}

export interface ProjectsServices {
  settings: Pick<SettingsStore, "getState" | "subscribe" | "update">;
  backend: () => EffectiveBackend;
  /** The signed-in organization's id now. */
  signedInOrganization: () => string | null;
  projectsRoot: ProjectsRootService;
  /** Shared with every initialization run, which stops when it advances. */
  rootGeneration: { current(): number; advance(): number };
  /** The project file system previews are planned with (the stand-by one on the Gateway). */
  planningFileSystem: (projectsRoot: string, backend: EffectiveBackend) => PlanningFileSystem;
  records: Pick<ProjectInstanceStore, "getState" | "subscribe" | "recoverLegacy" | "upsert">;
  initialize: (
    parts: InitializationRequestParts,
    projectsRoot: string,
    folder: string,
    variables: Record<string, string>,
  ) => Promise<InitializationResult>;
  /** What the project console of the selected record uses; without it no console is shown. */
  console?: ProjectConsoleServices;
}

/** What the workflow page hands the section. */
export interface SectionInputs {
  workflow: Pick<HubWorkflowDetail, "id" | "slug" | "name" | "enabled">;
  organization: { id: string; name: string } | null;
  device: PageDevice | null;
  manifest: ReleaseManifest | null;
  manifestWorkflow: ReleaseWorkflow | null;
  replaceManifest: (manifest: ReleaseManifest) => void;
  /** The translator, for the default project name. */
  t: Translate;
}

// ---------------------------------------------------------------------------
// State

/**
 * The one message line: a translation key with its values, or a text shown as it is;
 * `recovered` names copies kept of an interrupted earlier write's bytes.
 */
export type SectionMessage = (
  { tone: Tone; key: string; values?: Record<string, string | number> } | { tone: Tone; text: string }
) & { recovered?: string[] };

export interface RecoveryConfirmation {
  organizationId: string;
  organizationName: string;
  backend: EffectiveBackend;
  generation: number;
  folder: string;
}

export interface ProjectsState {
  mode: SectionMode;
  rootKey: string;
  resolution: RootResolution | null;
  projectName: string;
  folderText: string;
  folderEdited: boolean;
  values: Record<string, string>;
  /** Variables whose field was changed or left. */
  touched: string[];
  /** Set by the first submit: every missing variable shows its error state. */
  submitted: boolean;
  preview: InitializationPlan | null;
  /** Masked. */
  previewError: string | null;
  existingFolder: string;
  confirmation: RecoveryConfirmation | null;
  initializing: boolean;
  recovering: boolean;
  records: ProjectInstanceRecord[];
  selectedRecordId: string | null;
  message: SectionMessage | null;
  /** The verdicts for the state above and the inputs of the moment. */
  view: SectionView;
}

export interface ProjectsModel extends ModelStore<ProjectsState> {
  setInputs(inputs: SectionInputs): void;
  setProjectName(name: string): void;
  setFolder(text: string): void;
  setVariable(name: string, value: string): void;
  touchVariable(name: string): void;
  /** "Recover existing project" / "Initialize a new project". */
  switchMode(): void;
  setExistingFolder(text: string): void;
  selectRecord(recordId: string): void;
  initialize(): Promise<void>;
  /** Checks the folder and opens the confirmation. */
  recover(): void;
  cancelRecovery(): void;
  confirmRecovery(): Promise<void>;
  /** Starts following the settings and the records; the returned function stops, and ends every run silently. */
  open(): () => void;
}

const EMPTY_INPUTS_KEY = "";

function freshForm(
  inputs: SectionInputs | null,
): Pick<
  ProjectsState,
  | "projectName"
  | "folderText"
  | "folderEdited"
  | "values"
  | "touched"
  | "submitted"
  | "preview"
  | "previewError"
  | "message"
> {
  return {
    projectName: inputs === null ? "" : defaultProjectName(inputs.workflow.name, inputs.t),
    folderText: "",
    folderEdited: false,
    values: initialValues(inputs?.manifestWorkflow?.initialization),
    touched: [],
    submitted: false,
    preview: null,
    previewError: null,
    message: null,
  };
}

/** The workflow and its variable contract: a change resets the form. */
function formKey(inputs: SectionInputs): string {
  const contract = inputs.manifestWorkflow?.initialization;
  return JSON.stringify([
    inputs.workflow.id,
    contract?.required_variables ?? null,
    contract?.variable_defaults ?? null,
  ]);
}

export function createProjectsModel(services: ProjectsServices): ProjectsModel {
  let inputs: SectionInputs | null = null;
  let shownFormKey = EMPTY_INPUTS_KEY;
  // Advances when the section opens or closes: answers of an older session are dropped.
  let session = 0;
  // Advances when the form starts afresh (another workflow): messages of its earlier runs are dropped.
  let form = 0;
  let previewKey: string | null = null;
  const previewRun = createLatest();

  const factsOf = (state: Omit<ProjectsState, "view">): SectionFacts => ({
    mode: state.mode,
    workflowSlug: inputs?.workflow.slug ?? "",
    manifestWorkflow: inputs?.manifestWorkflow ?? null,
    organizationId: inputs?.organization?.id ?? null,
    deviceId: inputs?.device?.id ?? null,
    platform: inputs?.device?.platform ?? null,
    rootKey: state.rootKey,
    resolution: state.resolution,
    projectName: state.projectName,
    folderText: state.folderText,
    folderEdited: state.folderEdited,
    values: state.values,
    preview: state.preview,
    existingFolder: state.existingFolder,
    initializing: state.initializing,
    recovering: state.recovering,
  });

  const initial: Omit<ProjectsState, "view"> = {
    mode: "initialize",
    rootKey: EMPTY_INPUTS_KEY,
    resolution: null,
    ...freshForm(null),
    existingFolder: "",
    confirmation: null,
    initializing: false,
    recovering: false,
    records: [],
    selectedRecordId: null,
  };
  const model = createModelState<ProjectsState>({ ...initial, view: sectionView(factsOf(initial)) });
  const state = (): ProjectsState => model.getState();

  /** Applies the change, recomputes the verdicts and keeps the preview in step. */
  function set(patch: Partial<Omit<ProjectsState, "view">>): void {
    const next = { ...state(), ...patch };
    model.set({ ...patch, view: sectionView(factsOf(next)) });
    syncPreview();
  }

  // ---- projects root ---------------------------------------------------------

  function currentRootKey(): string {
    if (inputs === null) return EMPTY_INPUTS_KEY;
    return rootScopeKey({
      workflowId: inputs.workflow.id,
      organizationId: inputs.organization?.id ?? null,
      deviceId: inputs.device?.id ?? null,
      platform: inputs.device?.platform ?? null,
      backend: services.backend(),
      projectsPath: services.settings.getState().projectsPath,
      policy: policyOf(inputs.manifest),
    });
  }

  async function resolveRoot(key: string): Promise<void> {
    const generation = services.rootGeneration.advance();
    const opened = session;
    set({ rootKey: key, resolution: { key, root: "", error: null, home: null }, confirmation: null });
    const isCurrent: CurrencyTest = () =>
      opened === session && services.rootGeneration.current() === generation && currentRootKey() === key;
    const organization = inputs?.organization ?? null;
    const policy = policyOf(inputs?.manifest);
    try {
      if (organization !== null)
        await services.projectsRoot.applyPolicy({ id: organization.id, projects_root_policy: policy }, isCurrent);
      if (!isCurrent()) return;
      const backend = services.backend();
      const root = (await services.projectsRoot.resolve(backend, services.settings.getState().projectsPath)).trim();
      if (!isCurrent()) return;
      if (root === "") {
        set({ resolution: { key, root: "", error: UNRESOLVED_ROOT_MESSAGE, home: null } });
        return;
      }
      const home = await services.projectsRoot.homeFolder(backend).catch(() => null);
      if (!isCurrent()) return;
      set({ resolution: { key, root, error: null, home } });
      // Saving re-keys the scope; the next resolution finds the same root and saves nothing.
      if (root !== services.settings.getState().projectsPath) await services.settings.update({ projectsPath: root });
    } catch (failure) {
      if (isCurrent())
        set({ resolution: { key, root: "", error: errorDisplayText(failure, UNRESOLVED_ROOT_MESSAGE), home: null } });
    }
  }

  function followRootScope(): void {
    const key = currentRootKey();
    if (inputs !== null && key !== state().rootKey) void resolveRoot(key);
  }

  // ---- preview -----------------------------------------------------------------

  function syncPreview(force = false): void {
    const { view } = state();
    const workflow = inputs?.manifestWorkflow ?? null;
    if (!view.wantsPreview || workflow === null) {
      previewKey = null;
      previewRun.invalidate();
      if (state().preview !== null || state().previewError !== null) {
        model.set({ preview: null, previewError: null, view: sectionView(factsOf({ ...state(), preview: null })) });
      }
      return;
    }
    const backend = services.backend();
    const key = JSON.stringify([
      view.root,
      view.folder,
      view.planningVariables,
      backend,
      workflow.release_id ?? null,
      workflow.version,
    ]);
    if (!force && key === previewKey) return;
    previewKey = key;
    const isCurrent = previewRun.begin();
    const variables = view.planningVariables;
    const request = { projectsRoot: view.root, projectRoot: view.folder, variables, conflictMode: "skip" as const };
    void planInitialization(workflow, services.planningFileSystem(view.root, backend), request).then(
      (preview) => {
        if (isCurrent()) set({ preview, previewError: null });
      },
      (failure: unknown) => {
        if (isCurrent())
          set({
            preview: null,
            previewError: maskSecretValues(errorDisplayText(failure, PREVIEW_FAILED_MESSAGE), variables),
          });
      },
    );
  }

  // ---- records -------------------------------------------------------------------

  function followRecords(store: ProjectInstanceState = services.records.getState()): void {
    const organizationId = inputs?.organization?.id ?? null;
    const records =
      store.organizationId === organizationId
        ? workflowRecords(store.records, organizationId, inputs?.workflow.slug ?? "")
        : [];
    set({ records, selectedRecordId: followSelection(state().selectedRecordId, records) });
  }

  // ---- the section's operations ------------------------------------------------------

  /** The mark of the section and form a run started in; `stillShown` tells whether both are still the same. */
  const shown = (): string => `${session}:${form}`;
  const stillShown = (mark: string): boolean => mark === shown();

  async function initialize(): Promise<void> {
    const current = state();
    const { view } = current;
    const workflow = inputs?.manifestWorkflow ?? null;
    const manifest = inputs?.manifest ?? null;
    if (current.initializing || inputs === null || view.contract === null || workflow === null) return;
    set({ submitted: true });
    if (inputs.organization === null || inputs.device === null) {
      set({ message: { tone: "warning", key: NOT_REGISTERED_MESSAGE } });
      return;
    }
    if (!view.rootReady) {
      set({ message: { tone: "warning", key: ROOT_NOT_READY_MESSAGE } });
      return;
    }
    if (view.missing.length > 0) {
      set({
        message: {
          tone: "warning",
          key: MISSING_VARIABLES_MESSAGE,
          values: { variables: view.missing.map(variableLabel).join(", ") },
        },
      });
      return;
    }
    if (manifest === null) return;

    const mark = shown();
    const variables = { ...view.planningVariables };
    const replaceManifest = inputs.replaceManifest;
    set({ message: null, initializing: true });
    const parts: InitializationRequestParts = {
      reviewed: { manifest, workflow },
      replaceManifest: (refreshed) => {
        if (stillShown(mark)) replaceManifest(refreshed);
      },
      existingRecord: (recordId) =>
        services.records.getState().records.find((record) => record.id === recordId) ?? null,
      persist: (record, check) => services.records.upsert(record, check),
    };
    let message: SectionMessage | null;
    try {
      const result = await services.initialize(parts, view.root, view.folder.trim(), variables);
      if (result.status === "succeeded" && result.record !== undefined) {
        message = evidenceSucceeded(result.reporting)
          ? {
              tone: "success",
              key: "Initialized {{written}} file(s); skipped {{skipped}} existing file(s).",
              values: { written: result.writtenFiles.length, skipped: result.skippedFiles.length },
            }
          : {
              tone: "warning",
              key: "Project files were initialized, but Cloud verification reporting failed. Retry initialization before this release is promoted.",
            };
        message = withRecovered(message, recoveredCopies(result.writtenFiles.map((file) => file.write)));
      } else {
        const text = maskSecretValues(
          errorDisplayText(result.errorMessage ?? "", "Project initialization did not complete."),
          variables,
        );
        message = { tone: result.status === "blocked" ? "warning" : "danger", text };
      }
    } catch (failure) {
      const scopeChanged =
        failure instanceof ProjectManifestRefreshError && failure.code === INITIALIZATION_SCOPE_CHANGED;
      message = scopeChanged
        ? null
        : {
            tone: "danger",
            text: maskSecretValues(errorDisplayText(failure, "Project initialization failed."), variables),
          };
    }
    if (!stillShown(mark)) {
      set({ initializing: false });
      return;
    }
    set({ initializing: false, message });
    syncPreview(true);
  }

  function recover(): void {
    const { view, existingFolder } = state();
    const organization = inputs?.organization ?? null;
    if (!view.canRecover || organization === null) return;
    let folder: string;
    try {
      folder = recoveryFolder(view.root, existingFolder);
    } catch (failure) {
      set({ message: { tone: "danger", text: errorDisplayText(failure, OUTSIDE_ROOT_MESSAGE) } });
      return;
    }
    set({
      message: null,
      confirmation: {
        organizationId: organization.id,
        organizationName: organization.name !== "" ? organization.name : organization.id,
        backend: services.backend(),
        generation: services.rootGeneration.current(),
        folder,
      },
    });
  }

  async function confirmRecovery(): Promise<void> {
    const { confirmation, view } = state();
    if (confirmation === null || state().recovering || inputs === null) return;
    const mark = shown();
    const stillCurrent = (): boolean =>
      stillShown(mark) &&
      services.rootGeneration.current() === confirmation.generation &&
      services.signedInOrganization() === confirmation.organizationId &&
      services.backend() === confirmation.backend;
    const check: MutationCheck = () => {
      if (!stillCurrent()) throw new Error(RECOVERY_SCOPE_CHANGED_MESSAGE);
    };
    set({ recovering: true });
    let patch: Partial<ProjectsState>;
    try {
      const record = await recoverProject(
        services.records,
        inputs.workflow.slug,
        view.root,
        confirmation.folder,
        check,
      );
      patch = stillCurrent()
        ? {
            selectedRecordId: record.id,
            message: { tone: "success", key: "Existing project recovered. No project files were changed." },
          }
        : {};
    } catch (failure) {
      patch = stillCurrent()
        ? { message: { tone: "danger", text: errorDisplayText(failure, "Could not recover the existing project.") } }
        : {};
    }
    if (!stillShown(mark)) return;
    set({ ...patch, recovering: false, confirmation: null });
    followRecords();
  }

  return {
    getState: model.getState,
    subscribe: model.subscribe,

    setInputs(next) {
      inputs = next;
      const key = formKey(next);
      if (key !== shownFormKey) {
        const otherWorkflow = shownFormKey === EMPTY_INPUTS_KEY || JSON.parse(shownFormKey)[0] !== next.workflow.id;
        shownFormKey = key;
        form += 1;
        set({
          ...freshForm(next),
          ...(otherWorkflow ? { mode: "initialize" as const, existingFolder: "", confirmation: null } : {}),
          selectedRecordId: null,
          initializing: false,
          recovering: false,
        });
      } else {
        set({});
      }
      followRecords();
      followRootScope();
    },

    setProjectName: (projectName) => set({ projectName }),
    setFolder: (folderText) => set({ folderText, folderEdited: true }),
    setVariable(name, value) {
      set({
        values: { ...state().values, [name]: value },
        touched: state().touched.includes(name) ? state().touched : [...state().touched, name],
      });
    },
    touchVariable(name) {
      if (!state().touched.includes(name)) set({ touched: [...state().touched, name] });
    },
    switchMode() {
      if (state().initializing || state().recovering) return;
      set({ mode: state().mode === "initialize" ? "recover" : "initialize", confirmation: null, message: null });
    },
    setExistingFolder: (existingFolder) => set({ existingFolder, confirmation: null, message: null }),
    selectRecord: (selectedRecordId) => set({ selectedRecordId }),
    initialize,
    recover,
    cancelRecovery() {
      if (!state().recovering) set({ confirmation: null });
    },
    confirmRecovery,

    open() {
      session += 1;
      const stopSettings = services.settings.subscribe(() => followRootScope());
      const stopRecords = services.records.subscribe((store) => followRecords(store));
      if (inputs !== null) {
        followRecords();
        // Opened again after a close: the root is resolved anew for this session.
        set({ rootKey: EMPTY_INPUTS_KEY });
        followRootScope();
      }
      return () => {
        stopSettings();
        stopRecords();
        session += 1;
        previewRun.invalidate();
        previewKey = null;
      };
    },
  };
}
