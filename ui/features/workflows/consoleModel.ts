// The project console's model: file facts and the template plan of the shown
// record, the selected runbook stage, and the actions (open folder, launch,
// copy and open prompts, template sync, verify and repair, preserving
// customizations). One action runs at a time; every one ends in the message
// line and never leaves the running flag set.

import type { DisplayText } from "../../i18n/displayText";
import { messageOf } from "../../lib/errors";
import type { ToolboxHealthAnswer } from "../../local/gatewayAnswers";
import type { ToolboxHealthRequest } from "../../local/gatewayClient";
import { gatewayErrorText } from "../../local/gatewayReadiness";
import { createModelState, type ModelStore } from "../../lib/modelState";
import type {
  ManagedMigrationOperations,
  ProjectFileOperations,
  ProjectInstanceRecord,
  ProjectSystemActions,
} from "../../local/types";
import { migrateProject, type MigratedFile } from "../../projects/customizationMigration";
import {
  applyMaintenance,
  planMaintenance,
  type Download,
  type MaintenanceMode,
  type MaintenancePlan,
} from "../../projects/templateMaintenance";
import type { ReleaseWorkflow } from "../../release/manifest";
import type { Tone } from "../../components";
import {
  filesNeedingMigration,
  HEALTH_FAILED,
  initialToolHealth,
  launchPrompt,
  launchTarget,
  NO_FACTS,
  recoveredCopies,
  stagesOf,
  syncSummary,
  withRecovered,
  type FileFacts,
  type Stage,
  type ToolHealthState,
} from "./consoleRules";

export type ConsoleFileSystem = Pick<
  ProjectFileOperations,
  "exists" | "readText" | "sha256" | "atomicWrite" | "atomicWriteIfSha256"
>;

export interface ProjectConsoleServices {
  fileSystem(projectsRoot: string): ConsoleFileSystem;
  system(projectsRoot: string): ProjectSystemActions;
  copyText(text: string): Promise<void>;
  download: Download;
  migration: ManagedMigrationOperations;
  upsert(record: ProjectInstanceRecord): Promise<unknown>;
  /** The runtime skills directories and the toolbox directory settings. */
  toolPaths(): { codexPath: string; claudeCodePath: string; toolboxPath: string };
  /** The effective backend now (tool health checks need the Gateway). */
  backend(): string;
  /** The paired Gateway's health check of the declared tools. */
  toolboxHealth(request: ToolboxHealthRequest): Promise<ToolboxHealthAnswer>;
  /** Whether the MCP page is part of this build. */
  mcpPage: boolean;
}

export interface ConsoleInputs {
  record: ProjectInstanceRecord;
  manifestWorkflow: ReleaseWorkflow | null;
  projectsRoot: string;
  /** The catalog's supported runtimes, used when the manifest workflow names none. */
  catalogTools?: readonly string[];
}

export type ConsoleAction = "open" | "launch" | "copy" | "open_prompt" | "sync" | "repair" | "preserve";

/** A message line; `recovered` names copies kept of an interrupted earlier write's bytes. */
export type ConsoleMessage = ({ tone: Tone; text: DisplayText } | { tone: Tone; raw: string }) & {
  recovered?: string[];
};

export interface MigrationProgress {
  logicalPath: string;
  index: number;
  count: number;
  startedAt: number;
}

export interface PendingConfirmation {
  count: number;
  paths: string[];
  version: string;
}

export interface ConsoleState {
  inputs: ConsoleInputs | null;
  facts: FileFacts;
  plan: MaintenancePlan | null;
  planError: string | null;
  selectedStageId: string | null;
  running: ConsoleAction | null;
  message: ConsoleMessage | null;
  confirmation: PendingConfirmation | null;
  progress: MigrationProgress | null;
  /** What the last migration did, file by file. */
  migrated: MigratedFile[] | null;
  /** The declared tools' health; none without declared tools. */
  health: ToolHealthState | null;
}

export interface ProjectConsoleModel extends ModelStore<ConsoleState> {
  setInputs(inputs: ConsoleInputs): void;
  selectStage(id: string): void;
  openFolder(): Promise<void>;
  launch(): Promise<void>;
  copyPrompt(): Promise<void>;
  openPrompt(): Promise<void>;
  syncTemplate(): Promise<void>;
  verifyAndRepair(): Promise<void>;
  /** Checks and asks for confirmation; nothing runs before `confirmPreserve`. */
  requestPreserve(): void;
  confirmPreserve(): Promise<void>;
  cancelPreserve(): void;
  dismissResult(): void;
  /** Starts publishing answers; the returned function stops it (the console went away). */
  open(): () => void;
}

export const MESSAGES = {
  actionFailed: "Action failed.",
  manifestMissing: "Release manifest is not loaded yet.",
  migrationUnavailable:
    "Customization migration currently requires the local macOS App backend. Paired Gateway targets need the Gateway migration capability.",
  notInstruction:
    "Only managed instruction files can be migrated automatically. Other edited managed files remain protected for manual review.",
  noBase:
    "This older installation needs a Cloud old-base artifact before Vornix can migrate its managed customization safely.",
  syncFailed: "Template sync failed.",
  repairFailed: "Verify & Repair did not complete.",
} as const;

function say(tone: Tone, key: string, values?: DisplayText["values"]): ConsoleMessage {
  return { tone, text: values === undefined ? { key } : { key, values } };
}

export function createProjectConsoleModel(services: ProjectConsoleServices, clock: () => number = Date.now) {
  const state = createModelState<ConsoleState>({
    inputs: null,
    facts: NO_FACTS,
    plan: null,
    planError: null,
    selectedStageId: null,
    running: null,
    message: null,
    confirmation: null,
    progress: null,
    migrated: null,
    health: null,
  });
  let generation = 0;
  let healthGeneration = 0;
  let closed = false;

  const inputs = (): ConsoleInputs | null => state.getState().inputs;
  const stages = (): Stage[] => {
    const current = inputs();
    return current === null ? [] : stagesOf(current.manifestWorkflow, current.record);
  };
  const selectedStage = (): Stage | null => {
    const all = stages();
    return all.find((stage) => stage.id === state.getState().selectedStageId) ?? all[0] ?? null;
  };

  /** Gathers the file facts and the "sync" plan of the shown record. */
  async function refresh(): Promise<void> {
    const current = inputs();
    if (current === null || current.projectsRoot === "") return;
    const mine = ++generation;
    const fs = services.fileSystem(current.projectsRoot);
    const exists = new Map<string, boolean>();
    const texts = new Map<string, string | null>();
    const all = stagesOf(current.manifestWorkflow, current.record);
    const paths = new Set<string>([
      ...all.flatMap((stage) => [
        ...(stage.promptTargetPath === null ? [] : [stage.promptTargetPath]),
        ...stage.expectedOutputTargetPaths,
      ]),
      ...current.record.files.map((file) => file.targetPath),
    ]);
    const ask = async <T>(run: () => Promise<T>, fallback: T): Promise<T> => {
      try {
        return await run();
      } catch {
        return fallback;
      }
    };
    for (const path of paths) exists.set(path, await ask(() => fs.exists(path), false));
    for (const stage of all) {
      const path = stage.promptTargetPath;
      if (path !== null && exists.get(path) === true) texts.set(path, await ask(() => fs.readText(path), null));
    }
    let plan: MaintenancePlan | null = null;
    let planError: string | null = null;
    if (current.manifestWorkflow !== null) {
      try {
        plan = await planMaintenance(current.manifestWorkflow, current.record, fs, "sync");
      } catch (error) {
        planError = messageOf(error, MESSAGES.actionFailed);
      }
    }
    if (closed || mine !== generation) return;
    state.set({ facts: { exists, texts }, plan, planError });
  }

  /** Asks the Gateway about the declared tools; outside the Gateway backend the state says why not. */
  async function checkHealth(): Promise<void> {
    const mine = ++healthGeneration;
    const requiredTools = inputs()?.manifestWorkflow?.required_tools;
    const backend = services.backend();
    const initial = initialToolHealth(requiredTools, backend);
    state.set({ health: initial });
    if (initial?.state !== "loading") return;
    let health: ToolHealthState;
    try {
      const answer = await services.toolboxHealth({
        toolboxPath: services.toolPaths().toolboxPath,
        requiredTools: {
          vornix_toolbox: requiredTools?.vornix_toolbox ?? [],
          external_cli: requiredTools?.external_cli ?? [],
        },
      });
      health = { state: "ready", answer };
    } catch (failure) {
      health = { state: "error", message: gatewayErrorText(failure, HEALTH_FAILED) };
    }
    if (!closed && mine === healthGeneration) state.set({ health });
  }

  /** Runs one action: clears the message, holds the running flag, turns failures into the message line. */
  async function act(action: ConsoleAction, run: () => Promise<ConsoleMessage | null>): Promise<void> {
    if (state.getState().running !== null) return;
    state.set({ running: action, message: null });
    let message: ConsoleMessage | null;
    try {
      message = await run();
    } catch (error) {
      message = { tone: "danger", raw: messageOf(error, MESSAGES.actionFailed) };
    }
    if (closed) return;
    state.set({ running: null, progress: null, message });
  }

  const target = () => {
    const current = inputs()!;
    const manifestTools = current.manifestWorkflow?.supported_tools ?? [];
    const tools = manifestTools.length > 0 ? manifestTools : (current.catalogTools ?? []);
    return launchTarget(tools, services.toolPaths());
  };

  /** Stores a changed record; the console goes on from it while the section catches up. */
  async function store(record: ProjectInstanceRecord): Promise<void> {
    await services.upsert(record);
    const current = inputs();
    if (!closed && current !== null && current.record.id === record.id) state.set({ inputs: { ...current, record } });
  }

  async function maintain(mode: MaintenanceMode, verb: string, failure: string): Promise<ConsoleMessage> {
    const current = inputs()!;
    const workflow = current.manifestWorkflow!;
    const result = await applyMaintenance(
      workflow,
      current.record,
      { fs: services.fileSystem(current.projectsRoot), download: services.download },
      mode,
    );
    if (result.record !== undefined && result.recordChanged) await store(result.record);
    if (result.status !== "succeeded" || result.record === undefined) {
      await refresh();
      return { tone: "danger", raw: result.errorMessage ?? failure };
    }
    await refresh();
    const skipped = result.skippedFiles.some((file) => file.status !== "current");
    return withRecovered(
      { tone: skipped ? "warning" : "success", text: syncSummary(verb, result) },
      recoveredCopies(result.writtenFiles.map((file) => file.writeResult)),
    );
  }

  return {
    getState: state.getState,
    subscribe: state.subscribe,

    setInputs(next) {
      const previous = inputs();
      const otherRecord = previous === null || previous.record.id !== next.record.id;
      const otherRunbook =
        previous?.manifestWorkflow?.initialization?.runbook !== next.manifestWorkflow?.initialization?.runbook;
      const otherTools = previous?.manifestWorkflow?.required_tools !== next.manifestWorkflow?.required_tools;
      const patch: Partial<ConsoleState> = { inputs: next };
      if (otherRecord || otherRunbook) {
        patch.selectedStageId = stagesOf(next.manifestWorkflow, next.record)[0]?.id ?? null;
      }
      if (otherRecord) {
        patch.message = null;
        patch.migrated = null;
        patch.confirmation = null;
      }
      state.set(patch);
      void refresh();
      if (otherRecord || otherTools) void checkHealth();
    },

    selectStage(id) {
      state.set({ selectedStageId: id });
    },

    openFolder: () =>
      act("open", async () => {
        const current = inputs()!;
        await services.system(current.projectsRoot).openPath(current.record.projectRoot);
        return say("success", "Project folder opened.");
      }),

    launch: () =>
      act("launch", async () => {
        const current = inputs()!;
        const stage = selectedStage();
        if (stage === null) return null;
        const prompt = launchPrompt(stage, current.record, state.getState().facts);
        const launchWith = target();
        const system = services.system(current.projectsRoot);
        if (launchWith.mode === "codex_deep_link") {
          try {
            await system.openCodex(current.record.projectRoot, prompt);
          } catch (error) {
            await services.copyText(prompt);
            const message = messageOf(error);
            return message === ""
              ? say("warning", "Codex did not open. The prompt was copied instead.")
              : say("warning", "Codex did not open. The prompt was copied instead. {{message}}", { message });
          }
          return { tone: "success", text: launchWith.success };
        }
        await services.copyText(prompt);
        try {
          await system.openPath(current.record.projectRoot);
        } catch (error) {
          const message = messageOf(error);
          return message === ""
            ? say("warning", "Prompt copied; folder did not open.")
            : say("warning", "Prompt copied. {{message}}", { message });
        }
        return { tone: "success", text: launchWith.success };
      }),

    copyPrompt: () =>
      act("copy", async () => {
        const stage = selectedStage();
        if (stage === null) return null;
        await services.copyText(launchPrompt(stage, inputs()!.record, state.getState().facts));
        return say("success", "Stage prompt copied.");
      }),

    openPrompt: () =>
      act("open_prompt", async () => {
        const stage = selectedStage();
        if (stage?.promptTargetPath === null || stage === null) return null;
        await services.system(inputs()!.projectsRoot).openPath(stage.promptTargetPath);
        return say("success", "Prompt file opened.");
      }),

    syncTemplate: () =>
      act("sync", async () => {
        if (inputs()?.manifestWorkflow === null) return say("warning", MESSAGES.manifestMissing);
        return maintain("sync", "Synced", MESSAGES.syncFailed);
      }),

    verifyAndRepair: () =>
      act("repair", async () => {
        const current = inputs()!;
        if (current.manifestWorkflow === null) return say("warning", MESSAGES.manifestMissing);
        const plan = await planMaintenance(
          current.manifestWorkflow,
          current.record,
          services.fileSystem(current.projectsRoot),
          "repair",
        );
        if (plan.summary.writable === 0 && plan.summary.skipped === 0 && !plan.versionChanged) {
          await refresh();
          return say("success", "Verified {{count}} template file(s).", { count: plan.files.length });
        }
        return maintain("repair", "Repaired", MESSAGES.repairFailed);
      }),

    requestPreserve() {
      const { running, plan } = state.getState();
      if (running !== null) return;
      const current = inputs();
      state.set({ message: null });
      if (current === null || current.manifestWorkflow === null || plan === null) {
        state.set({ message: say("warning", MESSAGES.manifestMissing) });
        return;
      }
      const files = filesNeedingMigration(plan);
      if (files.length === 0) return;
      const entries = files.map((file) => current.record.files.find((entry) => entry.logicalPath === file.logicalPath));
      let refusal: string | null = null;
      if (!services.migration.supported()) refusal = MESSAGES.migrationUnavailable;
      else if (entries.some((entry) => entry?.fileRole !== "instruction")) refusal = MESSAGES.notInstruction;
      else if (entries.some((entry) => entry?.baseText === undefined)) refusal = MESSAGES.noBase;
      if (refusal !== null) {
        state.set({ message: say("warning", refusal) });
        return;
      }
      state.set({
        confirmation: {
          count: files.length,
          paths: files.map((file) => file.logicalPath),
          version: current.manifestWorkflow.version,
        },
      });
    },

    cancelPreserve() {
      state.set({ confirmation: null });
    },

    confirmPreserve() {
      if (state.getState().confirmation === null) return Promise.resolve();
      state.set({ confirmation: null, migrated: null });
      return act("preserve", async () => {
        const current = inputs()!;
        const workflow = current.manifestWorkflow!;
        const migration = services.migration;
        const result = await migrateProject(workflow, current.record, {
          fs: services.fileSystem(current.projectsRoot),
          download: services.download,
          migrate: (request) => migration.run(request),
          append: (projectRoot, destination, id, content) =>
            migration.appendCustomerBlock(projectRoot, destination, id, content),
          persist: store,
          onFile: (logicalPath, index, count) => {
            if (!closed) state.set({ progress: { logicalPath, index, count, startedAt: clock() } });
          },
        }).catch(async (error: unknown) => {
          await refresh();
          throw error;
        });
        if (!closed) state.set({ migrated: result.files });
        await refresh();
        const summary = result.files
          .map((file) => file.summary)
          .filter((text) => text !== "")
          .join(" ");
        return withRecovered(
          say("success", "Preserved customizations and installed the managed update. {{summary}}", { summary }),
          recoveredCopies([...result.files, ...result.maintenance.writtenFiles.map((file) => file.writeResult)]),
        );
      });
    },

    dismissResult() {
      state.set({ migrated: null });
    },

    open() {
      closed = false;
      void refresh();
      void checkHealth();
      return () => {
        closed = true;
        generation += 1;
        healthGeneration += 1;
      };
    },
  } satisfies ProjectConsoleModel;
}
